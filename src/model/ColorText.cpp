/*
 * Converts colours to and from hex text and picks a muted text colour that stays readable on its
 * background. Reading always yields a colour, because text that parseHex rejects becomes
 * fallbackGrey. secondaryTextColor builds mixes of the two colours and tests each with
 * contrastRatio, which compares relative luminances.
 */
#include "ColorText.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{

constexpr quint32 fallbackGrey = 0x8E8E93;

// Reads an unsigned 32-bit hexadecimal number: optional "+" (or "-" before all-zero digits),
// digits in either case, leading zeros allowed, nothing else.
std::optional<quint32> parseHex(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + quint64(digit);
        // Checked after every digit, so the 64-bit value stays below 2^36 and cannot wrap, however
        // long the text is.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (negative && value != 0)
        return std::nullopt;
    return quint32(value);
}

int component(float value)
{
    // 0.5 scales to 127.5 and rounds to 128; 1.2 scales to 306 and is clamped to 255.
    const double scaled = std::round(double(value) * 255.0); // halves away from zero
    return int(std::clamp(scaled, 0.0, 255.0));
}

} // namespace

QColor colorFromHex(const QString &text)
{
    QStringView rest(text);
    while (!rest.isEmpty() && rest.front() == u'#')
        rest = rest.mid(1);
    while (!rest.isEmpty() && rest.back() == u'#')
        rest.chop(1);
    // The digits are read as one number whatever their count: "#F80" is 0x000F80, so red 0, green
    // 15, blue 128. With eight digits the masks below drop the top byte.
    const quint32 value = rest.isEmpty() ? fallbackGrey : parseHex(rest).value_or(fallbackGrey);
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QString hexString(const QColor &color)
{
    QColor rgb = color.toRgb();
    if (!rgb.isValid())
        rgb = color;
    if (color.spec() == QColor::ExtendedRgb)
        rgb = color; // keep components outside 0...1 so that they are clamped, not wrapped
    // Zero padding keeps two digits per component, so 255, 10, 0 gives "#FF0A00". Alpha is not
    // written.
    return QStringLiteral("#%1%2%3")
        .arg(component(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(component(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(component(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

namespace
{
double relativeLuminance(const QColor &color)
{
    // Undoes the sRGB encoding first, since the weights below apply to linear light. They add up
    // to 1, so white gives 1 and black 0.
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF())
        + 0.0722 * linear(rgb.blueF());
}
} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    // Larger over smaller makes the argument order irrelevant, and 0.05 keeps the divisor above
    // zero. Black and white give 1.05 / 0.05 = 21, equal colours 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor secondaryTextColor(const QColor &text, const QColor &background)
{
    constexpr double readable = 4.5;
    const QColor front = text.toRgb();
    const QColor back = background.toRgb();
    // From six tenths of the way to the text colour toward all of it, the first that reads.
    for (int tenths = 6; tenths < 10; ++tenths) {
        // Black on white at 0.6 mixes to a grey of 0.4, whose contrast of about 5.7 already
        // passes, so the first turn returns it.
        const double share = tenths / 10.0;
        const QColor mixed = QColor::fromRgbF(
            float(back.redF() + (front.redF() - back.redF()) * share),
            float(back.greenF() + (front.greenF() - back.greenF()) * share),
            float(back.blueF() + (front.blueF() - back.blueF()) * share));
        if (contrastRatio(mixed, back) >= readable)
            return mixed;
    }
    // No mix reached the limit, so the text colour itself is used at whatever contrast it has,
    // made opaque as the mixes are.
    QColor opaque = front;
    opaque.setAlpha(255);
    return opaque;
}
