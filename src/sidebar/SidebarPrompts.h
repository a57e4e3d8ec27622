#pragma once

// The sidebar's small modal dialogs: naming a new section, subsection or tag, renaming a
// section, a tag or an entry, confirming the deletion of a section or a tag, and the alert of a
// failed eject. Each operation shows one prompt and, when it is confirmed, calls one operation of
// the sidebar store or the tag store with the text as typed; the stores trim, refuse and decide.
// Every prompt has finished its change before the operation returns.
//
// Prompts go through one runner that tests replace, so they are answered without a window. The
// default runner shows a prompt with a text field as an application-modal dialog, and one
// without a field through AlertPresenter. Main thread only.

#include "sidebar/SidebarItem.h"
#include "sidebar/SidebarSection.h"
#include "tags/Tag.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <optional>

class SidebarStore;
class TagStore;

namespace SidebarPrompts
{

struct Prompt
{
    QString title;   // the message text
    QString message; // the informative text
    bool hasField = false;
    QString fieldText;
    QString placeholder;
    QString confirmTitle; // the first button; "キャンセル" follows it
    bool isDestructive = false;

    bool operator==(const Prompt &) const = default;
};

struct Answer
{
    bool confirmed = false;
    QString text; // the field's whole text, as typed
};

using Runner = std::function<Answer(const Prompt &prompt)>;

// Replaces the runner; an empty one puts the default back.
void setRunner(Runner runner);
// Shows a prompt through the runner.
Answer run(const Prompt &prompt);

// A new section at the end of the order holding `urls`, each placed at the end.
void createSection(const QList<QUrl> &placing, SidebarStore *store);
// A new section before `before` (at the end when none).
void createSection(const std::optional<SidebarSection> &before, SidebarStore *store);
void createSubsection(const QUuid &parentID, SidebarStore *store);
void renameSection(const QUuid &sectionID, SidebarStore *store);
// Deletes at once, without asking, a section that holds nothing.
void deleteSection(const QUuid &sectionID, SidebarStore *store);
// A new tag (below `parent` when given), placed in `placing` when given.
void createTag(const std::optional<Tag> &parent, TagStore *tags,
               const std::optional<SidebarSection> &placing, SidebarStore *store);
// A name the tag store refuses is told in a second alert.
void renameTag(const Tag &tag, TagStore *tags);
void deleteTag(const Tag &tag, TagStore *tags);
void renameItem(const SidebarItem &item, const SidebarSection &section, SidebarStore *store);

// Ejects the volume; a failure is shown in an alert with what went wrong.
QCoro::Task<> eject(SidebarItem volume, SidebarStore *store);

} // namespace SidebarPrompts
