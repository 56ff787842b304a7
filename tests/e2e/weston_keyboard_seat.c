/* A weston module that gives the headless compositor a seat with a keyboard
 * and no pointer. Weston's headless backend has no seat at all, and GTK asks
 * the seat for the keymap as soon as it opens a window: without one, GTK
 * itself logs a Gdk-CRITICAL, whatever the program. A desktop session always
 * has a keyboard; that the pointer may be missing is what the windows must
 * cope with. Loaded with weston's --modules=<this file>. */
#include <libweston/libweston.h>
#include <libweston/zalloc.h>

/* From libweston's interface for backends, which its installed headers
 * leave out. */
void weston_seat_init(struct weston_seat* seat, struct weston_compositor* ec,
                      const char* seat_name);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]) {
    (void)argc;
    (void)argv;
    struct weston_seat* seat = zalloc(sizeof *seat);
    if (seat == NULL) {
        return -1;
    }
    weston_seat_init(seat, compositor, "kivo-keyboard");
    return weston_seat_init_keyboard(seat, NULL);
}
