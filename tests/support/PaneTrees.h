#pragma once

// Pane trees written as text, as the shell's tests read and check them: H[...] side by side,
// V[...] stacked, a pane by the last part of its location ("p1" is the folder p1 in `root`).

#include "app/PaneLayout.h"

#include <QString>

#include <vector>

inline PaneTreeLayout parseTree(const QString &text, qsizetype &at, const QString &root)
{
    if (text.mid(at, 2) == QLatin1String("H[") || text.mid(at, 2) == QLatin1String("V[")) {
        const bool sideBySide = text.at(at) == QLatin1Char('H');
        at += 2;
        std::vector<PaneTreeLayout> children;
        while (at < text.size() && text.at(at) != QLatin1Char(']')) {
            children.push_back(parseTree(text, at, root));
            if (at < text.size() && text.at(at) == QLatin1Char(','))
                ++at;
        }
        ++at; // ']'
        return PaneTreeLayout::group(sideBySide, children);
    }
    qsizetype end = at;
    while (end < text.size() && text.at(end).isLetterOrNumber())
        ++end;
    const QString name = text.mid(at, end - at);
    at = end;
    return PaneTreeLayout::pane(root + QLatin1Char('/') + name);
}

inline PaneTreeLayout parseTree(const QString &text, const QString &root)
{
    qsizetype at = 0;
    return parseTree(text, at, root);
}
