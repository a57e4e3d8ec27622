#pragma once

// What each fuzz target does with one input: the same calls the preview makes on a user's file.
// Shared by the libFuzzer executables (built with clang when TOVREL_FUZZ is on) and by the test
// that runs these entry points over a corpus and random inputs in every build.

#include "preview/CSVRenderer.h"
#include "preview/MarkdownRenderer.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace FuzzTargets
{

inline void markdown(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString html = MarkdownRenderer::render(QString::fromUtf8(bytes));
    Q_UNUSED(html);
}

// The first byte picks the file extension the delimiter vote is told about.
inline void csv(const std::uint8_t *data, std::size_t size)
{
    static const char *const extensions[] = {"csv", "tsv", "tab"};
    const char *extension = extensions[size > 0 ? data[0] % 3 : 0];
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = CSVRenderer::decode(bytes);
    CSVRenderer::Table table;
    table.delimiter = CSVRenderer::delimiter(text, QString::fromLatin1(extension));
    table.rows = CSVRenderer::parse(text, table.delimiter, 2000);
    table.truncated = table.rows.size() >= 2000;
    const QString html = CSVRenderer::render(table);
    Q_UNUSED(html);
}

} // namespace FuzzTargets
