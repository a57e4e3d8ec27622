/*
 * Joins strings into one HTML document with its style sheet inlined in the head. html() is the
 * outer step: it completes the base address, escapes it and the title, and asks styleSheet() for
 * the text between the style tags. styleSheet() leans on the CSS cascade, where the later of two
 * equally specific rules wins, so the order in which it appends its pieces is part of the result.
 * Nothing is kept between calls.
 */
#include "PreviewPage.h"

#include "TextClasses.h"

namespace PreviewPage
{

// Both colours are pasted in as they come, so each must already be a valid CSS colour.
QString styleSheet(const QString &accentHex, bool csv, Appearance appearance,
                   const QString &backgroundHex)
{
    // --accent and --bg are set only here: the later :root blocks replace the other variables and
    // leave these two. The transparent --bg lets the html background appended last show through
    // the body.
    QString style = QLatin1String(":root { color-scheme: light dark; --accent: ") % accentHex
        % QLatin1String("; --text: #1f2328; --muted: #59636e; --border: #d1d9e0; "
                        "--code-bg: #f6f8fa; --bg: transparent; }\n");
    // These rules name variables instead of colours, so resetting the variables at the end
    // recolours everything above.
    style += QStringLiteral(R"(@media (prefers-color-scheme: dark) {
  :root { --text: #e6edf3; --muted: #9198a1; --border: #3d444d; --code-bg: rgba(110,118,129,0.18); }
}
html { font-size: 15px; }
body { font-family: -apple-system, "Hiragino Sans", "Helvetica Neue", sans-serif; color: var(--text); background: var(--bg); line-height: 1.7; margin: 0; padding: 20px 28px 48px; max-width: 900px; word-wrap: break-word; }
h1, h2, h3, h4, h5, h6 { line-height: 1.3; margin: 1.6em 0 0.6em; font-weight: 600; }
h1 { font-size: 1.9em; padding-bottom: 0.3em; border-bottom: 1px solid var(--border); margin-top: 0.4em; }
h2 { font-size: 1.45em; padding-bottom: 0.25em; border-bottom: 1px solid var(--border); }
h3 { font-size: 1.2em; }
h4 { font-size: 1.05em; }
h5, h6 { font-size: 0.95em; color: var(--muted); }
p, ul, ol, blockquote, pre, table { margin: 0 0 1em; }
a { color: var(--accent); text-decoration: none; }
a:hover { text-decoration: underline; }
code { font-family: "SF Mono", Menlo, monospace; font-size: 0.88em; background: var(--code-bg); padding: 0.15em 0.4em; border-radius: 5px; }
pre { background: var(--code-bg); padding: 14px 16px; border-radius: 8px; overflow-x: auto; line-height: 1.5; }
pre code { background: none; padding: 0; font-size: 0.86em; }
blockquote { margin-left: 0; padding: 0 1em; color: var(--muted); border-left: 4px solid var(--border); }
ul, ol { padding-left: 1.8em; }
li + li { margin-top: 0.25em; }
li > ul, li > ol { margin: 0.25em 0 0; }
li.task { list-style: none; margin-left: -1.4em; }
li.task input { margin-right: 0.4em; accent-color: var(--accent); }
hr { border: none; border-top: 1px solid var(--border); margin: 2em 0; }
table { border-collapse: collapse; display: block; overflow-x: auto; }
th, td { border: 1px solid var(--border); padding: 6px 12px; }
th { font-weight: 600; background: var(--code-bg); }
table.front-matter { font-size: 0.9em; color: var(--muted); }
table.front-matter th { text-align: left; }
img { max-width: 100%; border-radius: 4px; }
)");
    // This must follow the general rules: "body" is equally specific in both places, so max-width
    // none beats 900px only by coming later.
    if (csv) {
        // Borders are separate because collapsed ones do not travel with sticky cells; each cell
        // draws only its right and bottom edge, so no line doubles. Sticky cells need the opaque
        // Canvas, or scrolled text would show through. The header's z-index 1 covers the row
        // numbers, and the corner's 2 covers both.
        style += QStringLiteral(R"(body { max-width: none; padding: 12px 16px 32px; }
.csv-meta { color: var(--muted); font-size: 0.85em; margin: 0 0 8px; }
table.csv { display: table; border-collapse: separate; border-spacing: 0; font-size: 0.88em; line-height: 1.45; margin: 0; }
table.csv th, table.csv td { border: none; border-right: 1px solid var(--border); border-bottom: 1px solid var(--border); padding: 4px 10px; white-space: pre; vertical-align: top; max-width: 360px; overflow: hidden; text-overflow: ellipsis; text-align: left; }
table.csv thead th { position: sticky; top: 0; z-index: 1; background: Canvas; font-weight: 600; border-top: 1px solid var(--border); }
table.csv tr > :first-child { border-left: 1px solid var(--border); }
table.csv .rn { position: sticky; left: 0; background: Canvas; color: var(--muted); text-align: right; font-variant-numeric: tabular-nums; min-width: 2em; }
table.csv thead th.rn { z-index: 2; }
table.csv td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
table.csv tbody tr:hover td { background-color: color-mix(in srgb, var(--accent) 8%, Canvas); }
)");
    }
    // The set that holds, whatever the engine takes the system's preference for; color-scheme
    // also gives Canvas (the CSV's sticky cells) the same side.
    if (appearance == Appearance::dark)
        style += QStringLiteral(":root { color-scheme: dark; --text: #e6edf3; --muted: #9198a1; "
                                "--border: #3d444d; --code-bg: rgba(110,118,129,0.18); }\n");
    else
        style += QStringLiteral(":root { color-scheme: light; --text: #1f2328; --muted: #59636e; "
                                "--border: #d1d9e0; --code-bg: #f6f8fa; }\n");
    // The root's background is the whole canvas's.
    style += QLatin1String("html { background: ") % backgroundHex % QLatin1String("; }\n");
    return style;
}

// `body` goes in unescaped and must be finished HTML, while `title` is plain text. The page
// declares UTF-8, so the returned string has to be encoded that way.
QString html(const QString &body, const QString &baseURL, const QString &title,
             const QString &accentHex, bool csv, Appearance appearance,
             const QString &backgroundHex)
{
    const QString base = baseURL.endsWith(u'/') ? baseURL : baseURL + u'/';
    // The style text is not escaped, since HTML decodes no entities inside a style element.
    return QLatin1String("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
                         "<base href=\"")
        % TextClasses::escapeHTML(base) % QLatin1String("\">\n<title>")
        % TextClasses::escapeHTML(title) % QLatin1String("</title>\n<style>\n")
        % styleSheet(accentHex, csv, appearance, backgroundHex)
        % QLatin1String("</style>\n</head>\n<body>\n") % body
        % QLatin1String("\n</body>\n</html>");
}

} // namespace PreviewPage
