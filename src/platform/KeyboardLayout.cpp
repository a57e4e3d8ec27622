/*
 * Answers what keys write by building an xkbcommon keymap and state afresh for each question and
 * looking symbols up in them, so no keyboard data is cached between calls. Both lookups start from
 * currentLayout() and return an empty result when either the keymap or the state is null. One
 * static layout name is shared: setLayoutForTesting() writes it, and the next lookup reads it.
 */
#include "KeyboardLayout.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <xkbcommon/xkbcommon-names.h>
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
    // Members are destroyed in reverse order, so the state goes before its keymap and the keymap
    // before its context.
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
        // The XKB extension has to be set up on the connection before the device queries below can
        // be made.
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
    // Also reached when X11 was tried but gave no keymap. A device keymap whose state failed is
    // kept, with the state left null.
    if (!layout.keymap) {
        // `names` only borrows the bytes, so `name` has to live until the keymap is compiled.
        // Fields left null take xkbcommon's defaults.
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

// The character a key symbol writes; null for none (a control character, a key like Home).
QString character(xkb_keysym_t symbol)
{
    const char32_t written = xkb_keysym_to_utf32(symbol);
    // Zero, which xkbcommon returns for a symbol without a character, falls under the first test;
    // Delete gives 0x7F and needs the second.
    if (written < 0x20 || written == 0x7F)
        return QString();
    return QString::fromUcs4(&written, 1);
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
    // Asked per key, since a key may have fewer groups than the keyboard and the active one is
    // then brought into its range.
    const xkb_layout_index_t group = xkb_state_key_get_layout(layout.state.get(), keycode);
    if (group == XKB_LAYOUT_INVALID)
        return QString();
    const xkb_keysym_t *symbols = nullptr;
    const int count
        = xkb_keymap_key_get_syms_by_level(layout.keymap.get(), keycode, group, 0, &symbols);
    // A level may hold no symbol or several; neither is one character.
    if (count != 1)
        return QString();
    return character(symbols[0]);
}

QList<KeyboardLayout::ShiftLevels> KeyboardLayout::shiftLevels()
{
    QList<ShiftLevels> levels;
    const Layout layout = currentLayout();
    if (!layout.keymap || !layout.state)
        return levels;
    xkb_keymap *keymap = layout.keymap.get();
    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    if (shift == XKB_MOD_INVALID)
        return levels;
    // The group in use, with nothing but Shift held: not the modifiers the keyboard holds now
    // (the user may be pressing the shortcut being recorded).
    const xkb_layout_index_t group
        = xkb_state_serialize_layout(layout.state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
    // Fresh states start with no modifier down, so a held Ctrl or a locked Caps Lock can't alter
    // the result.
    const std::unique_ptr<xkb_state, StateDeleter> plain(xkb_state_new(keymap));
    const std::unique_ptr<xkb_state, StateDeleter> shifted(xkb_state_new(keymap));
    if (!plain || !shifted)
        return levels;
    xkb_state_update_mask(plain.get(), 0, 0, 0, 0, 0, group);
    // The mask has one bit per modifier index: index 0 gives 1, index 2 gives 4. The group goes in
    // as the locked layout.
    xkb_state_update_mask(shifted.get(), xkb_mod_mask_t(1) << shift, 0, 0, 0, 0, group);
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last; ++key) {
        ShiftLevels written{character(xkb_state_key_get_one_sym(plain.get(), key)),
                            character(xkb_state_key_get_one_sym(shifted.get(), key))};
        // On a US layout the "=" key adds {"=", "+"}, while Space writes the same both ways and is
        // skipped. A pair two keys share is listed once.
        if (written.unshifted.isEmpty() || written.shifted.isEmpty()
            || written.unshifted == written.shifted || levels.contains(written))
            continue;
        levels.append(written);
    }
    return levels;
}

void KeyboardLayout::setLayoutForTesting(const QString &layout)
{
    layoutForTesting() = layout;
}
