#pragma once

// The page a rendered Markdown or CSV body is wrapped in: doctype, base element (so the
// document's relative links and images resolve against its own folder), title and style sheet,
// with the CSV rules on CSV pages. Pure; safe on any thread.

#include <QString>

namespace PreviewPage
{

// The appearance the program shows. The web engine never tells a page (its
// prefers-color-scheme stays light), so the page is told which of its two colour sets holds.
enum class Appearance
{
    light,
    dark,
};

// `baseURL` is the document's folder; a "/" is added when it does not end with one. `accentHex`
// is "#RRGGBB". `backgroundHex` ("#RRGGBB") is the colour of the pane the page lies on, which
// the page paints itself: a page that left its background to the web engine would show whatever
// the engine draws beneath it, which is not the pane (see FilePreviewController::updateHeader).
QString html(const QString &body, const QString &baseURL, const QString &title,
             const QString &accentHex, bool csv, Appearance appearance,
             const QString &backgroundHex);

// The style text: the general rules, the CSV rules after them for a CSV page, and last the
// colour set of the appearance and the page's background.
QString styleSheet(const QString &accentHex, bool csv, Appearance appearance,
                   const QString &backgroundHex);

} // namespace PreviewPage
