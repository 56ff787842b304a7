/*
 * Queues commands under a mutex and hands them to the handler from a source in GLib's default main
 * context. Post attaches a source when none is waiting, and Dispatch takes the whole queue at
 * once. The handler runs without the lock, so it may post again or close the mailbox.
 */
#include "command_mailbox.h"

namespace kivo::ui {

std::shared_ptr<CommandMailbox> CommandMailbox::Create(Handler handler) {
    return std::shared_ptr<CommandMailbox>(new CommandMailbox(std::move(handler)));
}

CommandMailbox::~CommandMailbox() {
    Close();
}

bool CommandMailbox::Post(int id, std::intptr_t param) {
    std::lock_guard lock(m_mutex);
    if (!m_open) {
        return false;
    }
    m_pending.push_back({id, param});
    // A source already waiting will take this command too, so several quick posts share one
    // dispatch.
    if (m_source == nullptr) {
        m_source = g_idle_source_new();
        g_source_set_priority(m_source, G_PRIORITY_DEFAULT);
        // The source keeps the mailbox alive until it is dispatched or destroyed.
        g_source_set_callback(m_source, &CommandMailbox::Dispatch,
                              new std::shared_ptr<CommandMailbox>(shared_from_this()),
                              &CommandMailbox::Release);
        g_source_attach(m_source, nullptr);  // wakes GTK's thread
    }
    return true;
}

void CommandMailbox::Close() {
    GSource* source = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
        m_pending.clear();
        // Taken out under the lock but destroyed after it: destroying the source can run Release,
        // which drops a reference to the mailbox that owns the mutex.
        std::swap(source, m_source);
    }
    if (source != nullptr) {
        g_source_destroy(source);
        g_source_unref(source);
    }
}

gboolean CommandMailbox::Dispatch(gpointer data) {
    // This copy keeps the mailbox alive through the loop, whatever the handler lets go of.
    std::shared_ptr<CommandMailbox> self = *static_cast<std::shared_ptr<CommandMailbox>*>(data);
    std::deque<Command> batch;
    {
        std::lock_guard lock(self->m_mutex);
        batch.swap(self->m_pending);
        // Cleared before the handler runs, so that a command posted from it gets a new source.
        if (self->m_source != nullptr) {
            g_source_unref(self->m_source);
            self->m_source = nullptr;
        }
    }
    for (const Command& c : batch) {
        {
            std::lock_guard lock(self->m_mutex);
            if (!self->m_open) {
                break;  // a command before this one closed the window
            }
        }
        // Called from GLib: an exception may not unwind into its frames.
        try {
            self->m_handler(c.id, c.param);
        } catch (...) {
        }
    }
    return G_SOURCE_REMOVE;
}

void CommandMailbox::Release(gpointer data) {
    delete static_cast<std::shared_ptr<CommandMailbox>*>(data);
}

}  // namespace kivo::ui
