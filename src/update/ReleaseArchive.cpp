/*
 * Reads tar's verbose listing into members, checks their names and link targets, and has tar
 * unpack the archive only after all of them pass. extract() drives this: list, parse, check,
 * unpack, stopping with false at the first step that fails. The parser depends on the options of
 * the listing call, so the two have to change together. signedText() stands apart and builds the
 * bytes a signature covers.
 */
#include "ReleaseArchive.h"

#include "platform/ToolRunner.h"

namespace
{
const QString tar = QStringLiteral("/bin/tar");

// Options every call of tar gets. --force-local: a name with a colon would otherwise be taken
// for a file on another host, reached through rsh.
const QStringList common = {QStringLiteral("--gzip"), QStringLiteral("--force-local")};

// Reads the C-quoted text at `at` (the opening quote) up to its closing quote, after which `at`
// stands. Absent when it is not such a text.
std::optional<QByteArray> unquote(const QByteArray &line, qsizetype &at)
{
    if (at >= line.size() || line.at(at) != '"')
        return std::nullopt;
    QByteArray text;
    for (++at; at < line.size(); ++at) {
        const char c = line.at(at);
        if (c == '"') {
            ++at;
            return text;
        }
        if (c != '\\') {
            text.append(c);
            continue;
        }
        // A backslash at the end of the line escapes nothing, so the text is malformed.
        if (++at >= line.size())
            return std::nullopt;
        const char escaped = line.at(at);
        // Up to three octal digits make one byte: \303 gives 3*64 + 0*8 + 3 = 195.
        if (escaped >= '0' && escaped <= '7') {
            int value = 0;
            int digits = 0;
            while (digits < 3 && at < line.size() && line.at(at) >= '0' && line.at(at) <= '7') {
                value = value * 8 + (line.at(at) - '0');
                ++at;
                ++digits;
            }
            // The digit loop stops one past the last digit; without this step back the outer
            // loop's own step would skip a character.
            --at;
            text.append(char(value));
            continue;
        }
        switch (escaped) {
        case 'a': text.append('\a'); break;
        case 'b': text.append('\b'); break;
        case 'f': text.append('\f'); break;
        case 'n': text.append('\n'); break;
        case 'r': text.append('\r'); break;
        case 't': text.append('\t'); break;
        case 'v': text.append('\v'); break;
        default: text.append(escaped); break; // \\, \", \?, \'
        }
    }
    return std::nullopt;
}

bool isInsideName(const QByteArray &name)
{
    if (name.isEmpty() || name.startsWith('/'))
        return false;
    const QList<QByteArray> steps = name.split('/');
    for (const QByteArray &step : steps) {
        // Whole steps are compared, so a/../b is refused while a..b passes.
        if (step == "..")
            return false;
    }
    return true;
}
} // namespace

namespace ReleaseArchive
{

std::optional<QList<Member>> parseListing(const QByteArray &listing)
{
    QList<Member> members;
    const QList<QByteArray> lines = listing.split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        // Mode, owner, size, date and time come before the quoted name.
        qsizetype at = 0;
        for (int field = 0; field < 5; ++field) {
            while (at < line.size() && line.at(at) == ' ')
                ++at;
            // A quote or the line's end here means a field is missing; reading on would take part
            // of the name for a field.
            if (at >= line.size() || line.at(at) == '"')
                return std::nullopt;
            while (at < line.size() && line.at(at) != ' ')
                ++at;
        }
        while (at < line.size() && line.at(at) == ' ')
            ++at;
        Member member;
        member.type = line.at(0);
        const std::optional<QByteArray> name = unquote(line, at);
        if (!name)
            return std::nullopt;
        member.name = *name;
        // What follows the name is either nothing or a separator and a quoted target; the 4 and 9
        // below are the lengths of the two separators. Anything else fails the whole listing, so
        // no member is silently dropped.
        const QByteArray rest = line.mid(at);
        if (rest.startsWith(" -> ") || rest.startsWith(" link to ")) {
            at += rest.startsWith(" -> ") ? 4 : 9;
            const std::optional<QByteArray> target = unquote(line, at);
            if (!target || at != line.size())
                return std::nullopt;
            member.target = *target;
        } else if (!rest.isEmpty()) {
            return std::nullopt;
        }
        members.append(member);
    }
    return members;
}

bool isSafe(const Member &member)
{
    if (!isInsideName(member.name))
        return false;
    switch (member.type) {
    case '-':
    case 'd':
        // A file or folder listed with a target contradicts itself and is refused.
        return member.target.isEmpty();
    case 'l':
    case 'h':
        return isInsideName(member.target);
    default:
        return false; // devices, pipes, sockets, volume labels, ...
    }
}

bool extract(const QString &archive, const QString &folder)
{
    ToolRunner::Options listing;
    listing.capturesOutput = true;
    // Plain ASCII with every other byte escaped, whatever the user's locale.
    listing.environment = {{"LC_ALL", "C"}};
    // --absolute-names: the names as stored, not as tar would tidy them when unpacking.
    const ToolRunner::Result listed =
        ToolRunner::run(tar,
                        QStringList{QStringLiteral("--list"), QStringLiteral("--verbose"),
                                    QStringLiteral("--absolute-names"),
                                    QStringLiteral("--numeric-owner"),
                                    QStringLiteral("--full-time"),
                                    QStringLiteral("--quoting-style=c")}
                            + common + QStringList{QStringLiteral("--file"), archive},
                        listing);
    if (!listed.succeeded())
        return false;
    const std::optional<QList<Member>> members = parseListing(listed.output);
    // An archive with no members parses to an empty list and is refused as well.
    if (!members || members->isEmpty())
        return false;
    // All members are checked before tar unpacks any, so one bad name at the end still leaves the
    // folder untouched.
    for (const Member &member : *members) {
        if (!isSafe(member))
            return false;
    }
    // A file already in the folder makes tar fail instead of being replaced, and members unpacked
    // before a failure stay there.
    const ToolRunner::Result unpacked = ToolRunner::run(
        tar,
        QStringList{QStringLiteral("--extract"), QStringLiteral("--no-same-owner"),
                    QStringLiteral("--no-same-permissions"), QStringLiteral("--keep-old-files"),
                    QStringLiteral("--directory"), folder}
            + common + QStringList{QStringLiteral("--file"), archive});
    return unpacked.succeeded();
}

QByteArray signedText(const QByteArray &manifestDigest, const QByteArray &programDigest)
{
    // The signature covers these exact bytes, so a changed space, line break or order makes
    // existing signatures fail to verify.
    return "Tovrel release\n" + manifestName.toUtf8() + ' ' + manifestDigest + '\n'
           + programName.toUtf8() + ' ' + programDigest + '\n';
}

} // namespace ReleaseArchive
