// Commands posted to a window from any thread and delivered on GTK's thread,
// in order, while the window exists. Once the window is closed the mailbox
// drops what is pending and refuses new commands, and no source is left in
// the main context.
#pragma once

#include <glib.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kivo::ui {

class CommandMailbox : public std::enable_shared_from_this<CommandMailbox> {
public:
    using Handler = std::function<void(int id, std::intptr_t param)>;

    static std::shared_ptr<CommandMailbox> Create(Handler handler);
    ~CommandMailbox();

    // Any thread. False when the mailbox is closed.
    bool Post(int id, std::intptr_t param);

    // GTK's thread: no more deliveries.
    void Close();

private:
    explicit CommandMailbox(Handler handler) : m_handler(std::move(handler)) {}
    static gboolean Dispatch(gpointer data);
    static void Release(gpointer data);

    struct Command {
        int id;
        std::intptr_t param;
    };

    std::mutex m_mutex;
    bool m_open = true;
    std::deque<Command> m_pending;
    GSource* m_source = nullptr;
    Handler m_handler;  // used on GTK's thread only
};

}  // namespace kivo::ui
