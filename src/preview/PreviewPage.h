#pragma once

// The page a rendered Markdown or CSV body is wrapped in: doctype, base element (so the
// document's relative links and images resolve against its own folder), title and style sheet,
// with the CSV rules on CSV pages. Pure; safe on any thread.

#include <QString>

namespace PreviewPage
{

// `baseURL` is the document's folder; a "/" is added when it does not end with one. `accentHex`
// is "#RRGGBB".
QString html(const QString &body, const QString &baseURL, const QString &title,
             const QString &accentHex, bool csv);

// The style text: the general rules, and the CSV rules after them for a CSV page.
QString styleSheet(const QString &accentHex, bool csv);

} // namespace PreviewPage
