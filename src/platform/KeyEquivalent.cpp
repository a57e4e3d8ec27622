#include "KeyEquivalent.h"

QKeySequence KeyEquivalent::keySequence(const QString &key, unsigned modifierMask)
{
    if (key.size() != 1)
        return {};
    const char16_t c = key.at(0).unicode();
    int qtKey = 0;
    Qt::KeyboardModifiers modifiers;
    if (c == backspace)
        qtKey = Qt::Key_Backspace;
    else if (c == upArrow)
        qtKey = Qt::Key_Up;
    else if (c == downArrow)
        qtKey = Qt::Key_Down;
    else if (c == leftArrow)
        qtKey = Qt::Key_Left;
    else if (c == rightArrow)
        qtKey = Qt::Key_Right;
    else if (c >= f1 && c < f1 + 35)
        qtKey = Qt::Key_F1 + (c - f1);
    else if (c == deleteForward)
        qtKey = Qt::Key_Delete;
    else if (c == pageUp)
        qtKey = Qt::Key_PageUp;
    else if (c == pageDown)
        qtKey = Qt::Key_PageDown;
    else if (c == u'\r')
        qtKey = Qt::Key_Return;
    else if (c == 0x1B)
        qtKey = Qt::Key_Escape;
    else if (c == u'\t')
        qtKey = Qt::Key_Tab;
    else if (c >= u'a' && c <= u'z')
        qtKey = Qt::Key_A + (c - u'a');
    else if (c >= u'A' && c <= u'Z') {
        // An upper-case key equivalent implies shift.
        qtKey = Qt::Key_A + (c - u'A');
        modifiers |= Qt::ShiftModifier;
    } else
        qtKey = QChar(c).toUpper().unicode(); // punctuation and digits are their own key codes

    if (modifierMask & command)
        modifiers |= Qt::ControlModifier;
    if (modifierMask & option)
        modifiers |= Qt::AltModifier;
    if (modifierMask & control)
        modifiers |= Qt::MetaModifier;
    if (modifierMask & shift)
        modifiers |= Qt::ShiftModifier;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(qtKey)));
}

QList<QKeySequence> KeyEquivalent::pressForms(const QString &key, unsigned modifierMask,
                                             const QList<KeyboardLayout::ShiftLevels> &layout)
{
    QList<QKeySequence> forms;
    const auto add = [&forms](const QKeySequence &sequence) {
        if (!sequence.isEmpty() && !forms.contains(sequence))
            forms.append(sequence);
    };
    add(keySequence(key, modifierMask));
    if (key.size() != 1)
        return forms;
    for (const KeyboardLayout::ShiftLevels &levels : layout) {
        if ((modifierMask & shift) && levels.unshifted == key)
            add(keySequence(levels.shifted, modifierMask & ~shift));
        else if (!(modifierMask & shift) && levels.shifted == key)
            add(keySequence(levels.unshifted, modifierMask | shift));
    }
    return forms;
}

unsigned KeyEquivalent::modifierMask(Qt::KeyboardModifiers modifiers)
{
    unsigned mask = 0;
    if (modifiers & Qt::ControlModifier)
        mask |= command;
    if (modifiers & Qt::AltModifier)
        mask |= option;
    if (modifiers & Qt::MetaModifier)
        mask |= control;
    if (modifiers & Qt::ShiftModifier)
        mask |= shift;
    return mask;
}

QString KeyEquivalent::glyphText(const QString &key, unsigned modifierMask)
{
    if (key.isEmpty())
        return QString();
    QString text;
    if (modifierMask & control)
        text += QChar(0x2303);
    if (modifierMask & option)
        text += QChar(0x2325);
    if (modifierMask & shift)
        text += QChar(0x21E7);
    if (modifierMask & command)
        text += QChar(0x2318);
    switch (key.at(0).unicode()) {
    case upArrow:
        return text + QChar(0x2191);
    case downArrow:
        return text + QChar(0x2193);
    case leftArrow:
        return text + QChar(0x2190);
    case rightArrow:
        return text + QChar(0x2192);
    case backspace:
        return text + QChar(0x232B);
    case deleteForward:
        return text + QChar(0x2326);
    case pageUp:
        return text + QChar(0x21DE);
    case pageDown:
        return text + QChar(0x21DF);
    case u'\r':
        return text + QChar(0x21A9);
    case u'\t':
        return text + QChar(0x21E5);
    case 0x1B:
        return text + QChar(0x238B);
    default:
        break;
    }
    // Function keys live in the private-use area, which no font draws.
    const char16_t first = key.at(0).unicode();
    if (first >= f1 && first < f1 + 35)
        return text + u'F' + QString::number(first - f1 + 1);
    return text + key.toUpper();
}

namespace
{
// The keys a hint writes as a glyph of their own, and the key each stands for.
struct KeyGlyph
{
    char16_t glyph;
    Qt::Key key;
};
constexpr KeyGlyph keyGlyphs[] = {
    {0x232B, Qt::Key_Backspace}, {0x2326, Qt::Key_Delete},   {0x21A9, Qt::Key_Return},
    {0x2324, Qt::Key_Enter},     {0x21E5, Qt::Key_Tab},      {0x238B, Qt::Key_Escape},
    {0x2191, Qt::Key_Up},        {0x2193, Qt::Key_Down},     {0x2190, Qt::Key_Left},
    {0x2192, Qt::Key_Right},     {0x21DE, Qt::Key_PageUp},   {0x21DF, Qt::Key_PageDown},
    {0x2196, Qt::Key_Home},      {0x2198, Qt::Key_End},
};

// The name the menus give the key of a glyph ("Backspace" for ⌫), or null for another character.
QString keyName(QChar c)
{
    for (const KeyGlyph &k : keyGlyphs) {
        if (c.unicode() == k.glyph)
            return QKeySequence(k.key).toString(QKeySequence::NativeText);
    }
    return QString();
}
} // namespace

QString KeyEquivalent::displayText(const QString &text)
{
    // A hint is written in the menu tables' glyph order (⌃⌥⇧⌘); the menus themselves show
    // QKeySequence's text, which names the same keys as Meta+Ctrl+Alt+Shift+. Each run of glyphs is
    // rewritten in that order, so a tooltip and its menu item read alike.
    struct Glyph
    {
        char16_t glyph;
        const char *key;
    };
    static constexpr Glyph order[] = {
        {0x2303, "Meta+"}, {0x2318, "Ctrl+"}, {0x2325, "Alt+"}, {0x21E7, "Shift+"}};
    const auto isModifier = [](QChar c) {
        for (const Glyph &g : order) {
            if (c.unicode() == g.glyph)
                return true;
        }
        return false;
    };
    QString result;
    result.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size();) {
        if (!isModifier(text.at(i))) {
            const QString name = keyName(text.at(i));
            result += name.isNull() ? QString(text.at(i)) : name;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && isModifier(text.at(end)))
            ++end;
        const QStringView run = QStringView(text).mid(i, end - i);
        for (const Glyph &g : order) {
            if (run.contains(QChar(g.glyph)))
                result += QLatin1String(g.key);
        }
        i = end;
        // A hint writes the minus key as the minus sign, as the menus draw it; the key pressed
        // here is the hyphen-minus.
        if (i < text.size() && text.at(i) == QChar(0x2212)) {
            result += u'-';
            ++i;
        }
    }
    return result;
}
