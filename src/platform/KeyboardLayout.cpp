#include "KeyboardLayout.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace
{
QString &layoutForTesting()
{
    static QString layout;
    return layout;
}

struct ContextDeleter
{
    void operator()(xkb_context *context) const { xkb_context_unref(context); }
};
struct KeymapDeleter
{
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};
struct StateDeleter
{
    void operator()(xkb_state *state) const { xkb_state_unref(state); }
};

// The keymap and the state (its active group) to read a press with. Made anew for each press:
// recording a shortcut is rare, and the user may have switched layouts since the last one.
struct Layout
{
    std::unique_ptr<xkb_context, ContextDeleter> context;
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap;
    std::unique_ptr<xkb_state, StateDeleter> state;
};

Layout currentLayout()
{
    Layout layout;
    layout.context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!layout.context)
        return layout;
    const QString &forTesting = layoutForTesting();
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (forTesting.isEmpty() && x11 && x11->connection()) {
        xcb_connection_t *connection = x11->connection();
        if (xkb_x11_setup_xkb_extension(
                connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
            const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
            if (device != -1) {
                layout.keymap.reset(xkb_x11_keymap_new_from_device(
                    layout.context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
                if (layout.keymap)
                    layout.state.reset(
                        xkb_x11_state_new_from_device(layout.keymap.get(), connection, device));
            }
        }
    }
    if (!layout.keymap) {
        const QByteArray name = forTesting.toUtf8();
        xkb_rule_names names{};
        if (!forTesting.isEmpty())
            names.layout = name.constData();
        layout.keymap.reset(
            xkb_keymap_new_from_names(layout.context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (layout.keymap)
            layout.state.reset(xkb_state_new(layout.keymap.get()));
    }
    return layout;
}
} // namespace

QString KeyboardLayout::unmodifiedText(const QKeyEvent &event)
{
    const xkb_keycode_t keycode = event.nativeScanCode();
    if (keycode == 0)
        return QString();
    const Layout layout = currentLayout();
    if (!layout.keymap || !layout.state)
        return QString();
    const xkb_layout_index_t group = xkb_state_key_get_layout(layout.state.get(), keycode);
    if (group == XKB_LAYOUT_INVALID)
        return QString();
    const xkb_keysym_t *symbols = nullptr;
    const int count
        = xkb_keymap_key_get_syms_by_level(layout.keymap.get(), keycode, group, 0, &symbols);
    if (count != 1)
        return QString();
    const char32_t character = xkb_keysym_to_utf32(symbols[0]);
    if (character < 0x20 || character == 0x7F)
        return QString();
    return QString::fromUcs4(&character, 1);
}

void KeyboardLayout::setLayoutForTesting(const QString &layout)
{
    layoutForTesting() = layout;
}
