#pragma once

// Turns a Markdown document into an HTML body fragment with its own fixed, line-oriented rules
// (not CommonMark): front matter, headings with unique ids, fenced and indented code, rules,
// quotes, raw HTML blocks, tables, lists with task items, and inline spans. Never fails; pure and
// safe on any thread. Every rule runs in time linear in its text: the inline rules are scanners
// that find exactly what their expressions would, and nesting stops at a fixed depth, so no
// document can make the preview hang or overflow the stack. Tables show a bounded number of cells
// (MarkdownParts.h), so no short document can make a huge page.

#include <QString>

namespace MarkdownRenderer
{

QString render(const QString &text);

} // namespace MarkdownRenderer
