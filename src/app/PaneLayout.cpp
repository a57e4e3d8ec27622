/*
 * Converts pane arrangements to and from JSON, and cuts a split tree down to what can be shown.
 * Reading goes from text to an object, then to the layout's fields and, if there is one, down the
 * tree by recursion. A coding path grows with each level, and the first failure fills the optional
 * error and ends the read. The readers check form only: group sizes and the values of shares are
 * judged later, by the functions that rebuild the tree. Those return new trees and leave the one
 * they are called on unchanged.
 */
#include "PaneLayout.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace
{
const QString kInvalidKeyCount = QStringLiteral("Invalid number of keys found, expected one.");

// An empty base adds no dot, so a path begins with a key: "" and "tree" give "tree", then "group"
// gives "tree.group".
QString joined(const QString &base, const QString &key)
{
    return base.isEmpty() ? key : base + QLatin1Char('.') + key;
}

// Indexes count from zero and follow the key directly, so the second child's path text reads
// "tree.group.children[1].pane.path".
QString indexed(const QString &base, qsizetype index)
{
    return base + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

// Returns false whatever happens, so a bool reader can return the call itself; readers of
// optionals call it and then return nullopt. A null `error` means the caller wants no details.
bool fail(PaneLayoutDecodingError *error, const QString &codingPath, const QString &description)
{
    if (error)
        *error = {codingPath, description};
    return false;
}

QString typeMismatch(const char *expected)
{
    return QStringLiteral("Expected to decode %1.").arg(QLatin1String(expected));
}

QString missingKey(const QString &key)
{
    return QStringLiteral("No value associated with key \"%1\".").arg(key);
}

// Reads a JSON number that must hold an integer (a fractional or out-of-range number is a
// type mismatch, as the decoder of the stored form treats it).
std::optional<qint64> integerValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Up to 9.0e15 a double still holds every integer exactly (the limit is 2^53, about 9.007e15),
    // so the cast below neither rounds nor overflows. 2.0 passes as 2, while 2.5 gives none.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Absent and null both mean "no shares" and succeed with `out` cleared; a value of the wrong type
// fails and leaves `out` as it was. Neither the number of shares nor their range is checked here;
// bounded() does that before it keeps them.
bool readFractions(const QJsonObject &object, const QString &codingPath,
                   std::optional<std::vector<double>> *out, PaneLayoutDecodingError *error)
{
    const QJsonValue value = object.value(QLatin1String("fractions"));
    if (value.isUndefined() || value.isNull()) {
        out->reset();
        return true;
    }
    const QString path = joined(codingPath, QStringLiteral("fractions"));
    if (!value.isArray())
        return fail(error, path, typeMismatch("Array<Double>"));
    std::vector<double> fractions;
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // One bad entry fails the whole list, since dropping it would shift the later shares onto
        // the wrong members. The path names the entry, as in "fractions[2]".
        if (!array.at(i).isDouble())
            return fail(error, indexed(path, i), typeMismatch("Double"));
        fractions.push_back(array.at(i).toDouble());
    }
    *out = std::move(fractions);
    return true;
}
} // namespace

PaneTreeLayout PaneTreeLayout::pane(const QString &path)
{
    PaneTreeLayout leaf;
    leaf.kind = Kind::pane;
    leaf.path = path;
    return leaf;
}

PaneTreeLayout PaneTreeLayout::group(bool vertical, std::vector<PaneTreeLayout> children,
                                     std::optional<std::vector<double>> fractions)
{
    PaneTreeLayout node;
    node.kind = Kind::group;
    node.vertical = vertical;
    node.children = std::move(children);
    node.fractions = std::move(fractions);
    return node;
}

// Only the fields that the kind uses are compared, so leftovers in the others cannot make two
// panes differ. Shares are compared exactly, and a group without shares differs from one with
// equal shares written out.
bool PaneTreeLayout::operator==(const PaneTreeLayout &other) const
{
    if (kind != other.kind)
        return false;
    if (kind == Kind::pane)
        return path == other.path;
    return vertical == other.vertical && children == other.children && fractions == other.fractions;
}

QStringList PaneTreeLayout::paths() const
{
    if (isPane())
        return {path};
    QStringList result;
    for (const PaneTreeLayout &child : children)
        result += child.paths();
    return result;
}

// Counts leaves only: a group adds nothing itself, and a group without children counts as zero.
qsizetype PaneTreeLayout::paneCount() const
{
    if (isPane())
        return 1;
    qsizetype count = 0;
    for (const PaneTreeLayout &child : children)
        count += child.paneCount();
    return count;
}

namespace
{
// Shares need not add up to 1, but their sum must be a usable divisor: {0, 0} fails for its zero
// sum, while {0, 2} passes.
bool areUsableShares(const std::vector<double> &shares, size_t members)
{
    if (shares.size() != members)
        return false;
    double sum = 0;
    for (double share : shares) {
        if (!std::isfinite(share) || share < 0)
            return false;
        sum += share;
    }
    // Finite shares can still overflow when added: 1e308 twice gives infinity, so the sum is
    // tested as well.
    return std::isfinite(sum) && sum > 0;
}

// `left` is one budget shared by reference across the whole recursion, and each pane kept takes
// one from it. Panes are therefore kept in depth-first order, however deep they sit. With 2 left,
// a group of a and a nested group of b and c keeps a, then b; the nested group has one member and
// is replaced by b, giving a group of a and b.
std::optional<PaneTreeLayout> boundedNode(const PaneTreeLayout &node, qsizetype &left)
{
    if (left <= 0)
        return std::nullopt;
    if (node.isPane()) {
        --left;
        return PaneTreeLayout::pane(node.path);
    }
    std::vector<PaneTreeLayout> kept;
    for (const PaneTreeLayout &child : node.children) {
        if (left <= 0)
            break;
        if (std::optional<PaneTreeLayout> member = boundedNode(child, left))
            kept.push_back(std::move(*member));
    }
    // Reached for a group that had no children, or whose nested groups all came out empty.
    if (kept.empty())
        return std::nullopt;
    // A lone member takes the place of its group, and if it is a group itself it brings its own
    // direction and shares. As this happens at each level on the way up, a chain of single-member
    // groups shrinks to what it holds.
    if (kept.size() == 1)
        return std::move(kept.front());
    std::optional<std::vector<double>> shares;
    // Shares match members by position, so they are dropped once a member is gone. A nested group
    // that shrank to a single pane still fills its old position, and the shares stay.
    if (kept.size() == node.children.size() && node.fractions
        && areUsableShares(*node.fractions, kept.size()))
        shares = node.fractions;
    return PaneTreeLayout::group(node.vertical, std::move(kept), std::move(shares));
}
} // namespace

// A maximum of zero or less gives none, even for a single pane.
std::optional<PaneTreeLayout> PaneTreeLayout::bounded(qsizetype maximumPanes) const
{
    qsizetype left = maximumPanes;
    return boundedNode(*this, left);
}

// Works from the leaves up, asking `keeping` once per pane in depth-first order. Without b, a
// group of a, b and c with shares {0.5, 0.3, 0.2} becomes a group of a and c with no shares.
// Unlike bounded(), it carries shares over without checking their values.
std::optional<PaneTreeLayout>
PaneTreeLayout::pruned(const std::function<bool(const QString &)> &keeping) const
{
    if (isPane()) {
        if (keeping(path))
            return *this;
        return std::nullopt;
    }
    std::vector<PaneTreeLayout> remaining;
    for (const PaneTreeLayout &child : children) {
        if (std::optional<PaneTreeLayout> kept = child.pruned(keeping))
            remaining.push_back(std::move(*kept));
    }
    if (remaining.empty())
        return std::nullopt;
    // A group left with one member gives way to it, so no group in the result has fewer than two.
    if (remaining.size() == 1)
        return std::move(remaining.front());
    // The shares only still fit when every member survived (a member that shrank still counts).
    std::optional<std::vector<double>> keptFractions;
    if (remaining.size() == children.size())
        keptFractions = fractions;
    return group(vertical, std::move(remaining), std::move(keptFractions));
}

// Each node is an object with a single key, "pane" or "group", that names its kind and holds its
// body; fromJson() depends on this to tell them apart.
QJsonObject PaneTreeLayout::toJson() const
{
    QJsonObject body;
    if (isPane()) {
        body.insert(QLatin1String("path"), path);
        return QJsonObject{{QLatin1String("pane"), body}};
    }
    body.insert(QLatin1String("vertical"), vertical);
    QJsonArray members;
    for (const PaneTreeLayout &child : children)
        members.append(child.toJson());
    body.insert(QLatin1String("children"), members);
    // Without shares the key is left out rather than written as null; readFractions() takes either
    // as none.
    if (fractions) {
        QJsonArray shares;
        for (double share : *fractions)
            shares.append(share);
        body.insert(QLatin1String("fractions"), shares);
    }
    return QJsonObject{{QLatin1String("group"), body}};
}

// For a required key, a missing one is reported at the object that should hold it, and one of the
// wrong type, null included, at the key's own path. `error` is written only on failure, so it
// tells nothing after a success.
std::optional<PaneTreeLayout> PaneTreeLayout::fromJson(const QJsonValue &value,
                                                       PaneLayoutDecodingError *error,
                                                       const QString &codingPath)
{
    if (!value.isObject()) {
        fail(error, codingPath, typeMismatch("Dictionary<String, Any>"));
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const bool hasPane = object.contains(QLatin1String("pane"));
    const bool hasGroup = object.contains(QLatin1String("group"));
    // Equal flags mean that neither key is there or both are, and in both cases the kind is
    // undecided. Other keys beside the one expected are not counted.
    if (hasPane == hasGroup) {
        fail(error, codingPath, kInvalidKeyCount);
        return std::nullopt;
    }
    if (hasPane) {
        const QString bodyPath = joined(codingPath, QStringLiteral("pane"));
        const QJsonValue body = object.value(QLatin1String("pane"));
        if (!body.isObject()) {
            fail(error, bodyPath, typeMismatch("Dictionary<String, Any>"));
            return std::nullopt;
        }
        const QJsonValue path = body.toObject().value(QLatin1String("path"));
        if (path.isUndefined()) {
            fail(error, bodyPath, missingKey(QStringLiteral("path")));
            return std::nullopt;
        }
        if (!path.isString()) {
            fail(error, joined(bodyPath, QStringLiteral("path")), typeMismatch("String"));
            return std::nullopt;
        }
        return pane(path.toString());
    }

    const QString bodyPath = joined(codingPath, QStringLiteral("group"));
    const QJsonValue bodyValue = object.value(QLatin1String("group"));
    if (!bodyValue.isObject()) {
        fail(error, bodyPath, typeMismatch("Dictionary<String, Any>"));
        return std::nullopt;
    }
    const QJsonObject body = bodyValue.toObject();
    const QJsonValue vertical = body.value(QLatin1String("vertical"));
    if (vertical.isUndefined()) {
        fail(error, bodyPath, missingKey(QStringLiteral("vertical")));
        return std::nullopt;
    }
    if (!vertical.isBool()) {
        fail(error, joined(bodyPath, QStringLiteral("vertical")), typeMismatch("Bool"));
        return std::nullopt;
    }
    const QJsonValue members = body.value(QLatin1String("children"));
    if (members.isUndefined()) {
        fail(error, bodyPath, missingKey(QStringLiteral("children")));
        return std::nullopt;
    }
    const QString childrenPath = joined(bodyPath, QStringLiteral("children"));
    if (!members.isArray()) {
        fail(error, childrenPath, typeMismatch("Array<PaneTreeLayout>"));
        return std::nullopt;
    }
    std::vector<PaneTreeLayout> children;
    const QJsonArray array = members.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // The child gets its own indexed path, so an error from deep in the tree already names the
        // exact spot. It is passed up untouched, and one unreadable child rejects the whole tree.
        std::optional<PaneTreeLayout> child = fromJson(array.at(i), error, indexed(childrenPath, i));
        if (!child)
            return std::nullopt;
        children.push_back(std::move(*child));
    }
    std::optional<std::vector<double>> fractions;
    if (!readFractions(body, bodyPath, &fractions, error))
        return std::nullopt;
    return group(vertical.toBool(), std::move(children), std::move(fractions));
}

PaneLayout PaneLayout::onePath(const QString &locationText)
{
    PaneLayout layout;
    layout.paths = {locationText};
    return layout;
}

// Prefers the stored tree. Without one, the older form is built from the paths: none gives the
// home folder, one gives a single pane, and two give a side-by-side group.
PaneTreeLayout PaneLayout::resolvedTree() const
{
    if (tree)
        return *tree;
    if (paths.isEmpty())
        return PaneTreeLayout::pane(QDir::homePath());
    if (paths.size() == 1)
        return PaneTreeLayout::pane(paths.first());
    std::optional<std::vector<double>> fractions;
    // The older form stores only the first pane's share, so the second gets the rest: 0.3 becomes
    // {0.3, 0.7}. Without it the group has no shares.
    if (paths.size() == 2 && dividerFraction)
        fractions = std::vector<double>{*dividerFraction, 1.0 - *dividerFraction};
    return PaneTreeLayout::group(
        true, {PaneTreeLayout::pane(paths.at(0)), PaneTreeLayout::pane(paths.at(1))}, fractions);
}

bool PaneLayout::operator==(const PaneLayout &other) const
{
    return paths == other.paths && activeIndex == other.activeIndex
        && dividerFraction == other.dividerFraction && tree == other.tree;
}

// "paths" and "activeIndex" are written every time because fromJson() requires them; the two
// optional keys appear only when set.
QJsonObject PaneLayout::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String("paths"), QJsonArray::fromStringList(paths));
    object.insert(QLatin1String("activeIndex"), activeIndex);
    if (dividerFraction)
        object.insert(QLatin1String("dividerFraction"), *dividerFraction);
    if (tree)
        object.insert(QLatin1String("tree"), tree->toJson());
    return object;
}

QByteArray PaneLayout::toJsonText() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

// Reads the required keys first, then the optional ones, where null counts as absent. The active
// index must be a whole number but is not compared with the number of paths.
std::optional<PaneLayout> PaneLayout::fromJson(const QJsonValue &value,
                                               PaneLayoutDecodingError *error,
                                               const QString &codingPath)
{
    if (!value.isObject()) {
        fail(error, codingPath, typeMismatch("Dictionary<String, Any>"));
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    PaneLayout layout;

    const QJsonValue paths = object.value(QLatin1String("paths"));
    if (paths.isUndefined()) {
        fail(error, codingPath, missingKey(QStringLiteral("paths")));
        return std::nullopt;
    }
    const QString pathsPath = joined(codingPath, QStringLiteral("paths"));
    if (!paths.isArray()) {
        fail(error, pathsPath, typeMismatch("Array<String>"));
        return std::nullopt;
    }
    const QJsonArray pathArray = paths.toArray();
    for (qsizetype i = 0; i < pathArray.size(); ++i) {
        if (!pathArray.at(i).isString()) {
            fail(error, indexed(pathsPath, i), typeMismatch("String"));
            return std::nullopt;
        }
        layout.paths.append(pathArray.at(i).toString());
    }

    const QJsonValue active = object.value(QLatin1String("activeIndex"));
    if (active.isUndefined()) {
        fail(error, codingPath, missingKey(QStringLiteral("activeIndex")));
        return std::nullopt;
    }
    const std::optional<qint64> index = integerValue(active);
    if (!index) {
        fail(error, joined(codingPath, QStringLiteral("activeIndex")), typeMismatch("Int"));
        return std::nullopt;
    }
    layout.activeIndex = *index;

    const QJsonValue divider = object.value(QLatin1String("dividerFraction"));
    if (!divider.isUndefined() && !divider.isNull()) {
        if (!divider.isDouble()) {
            fail(error, joined(codingPath, QStringLiteral("dividerFraction")), typeMismatch("Double"));
            return std::nullopt;
        }
        layout.dividerFraction = divider.toDouble();
    }

    const QJsonValue tree = object.value(QLatin1String("tree"));
    if (!tree.isUndefined() && !tree.isNull()) {
        // A tree that is present but unreadable fails the whole layout; it does not fall back to
        // the paths.
        layout.tree = PaneTreeLayout::fromJson(tree, error, joined(codingPath, QStringLiteral("tree")));
        if (!layout.tree)
            return std::nullopt;
    }
    return layout;
}

// Invalid JSON and a top level that is not an object are both reported with an empty coding path,
// as no key has been entered yet.
std::optional<PaneLayout> PaneLayout::fromJsonText(const QByteArray &text,
                                                   PaneLayoutDecodingError *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        fail(error, QString(), QStringLiteral("The given data was not valid JSON."));
        return std::nullopt;
    }
    if (!document.isObject()) {
        fail(error, QString(), typeMismatch("Dictionary<String, Any>"));
        return std::nullopt;
    }
    return fromJson(document.object(), error);
}
