#pragma once

// The folder viewer of the user account: the application other programs open to show a folder,
// which here is the default application of inode/directory in the user's MIME associations.
// Reads and writes the association files: any thread, best not the main one.

namespace SystemFileViewer
{

// Whether this application is the folder viewer.
bool revealsFiles();

// Makes this application the folder viewer (true), or removes the user's folder-viewer setting
// whatever application it names (false). Reports nothing.
void setRevealsFiles(bool reveals);

} // namespace SystemFileViewer
