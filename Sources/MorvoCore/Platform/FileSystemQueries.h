#pragma once
// Small read-only file-system queries of the application inventory: a shallow folder listing,
// the real path of a link, and the current user's home folder.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvo {

// The names of the immediate entries of `folder` (hidden ones included, "." and ".." left out), in
// the order the file system returns them. The folder is reached from "/" without following a link.
// Throws PosixError when the folder cannot be opened or read. `eachName`, when set, is called as
// each name is read (a long listing answering steadily calls it all along).
std::vector<std::string> contentsOfDirectory(const std::string& folder, const std::function<void()>& eachName = {});

// realpath(3) of `path`; nullopt when it cannot be resolved.
std::optional<std::string> realPath(const std::string& path);

// $HOME when it is an absolute path, else the password database's entry; normalised.
std::string currentUserHomeDirectory();

}  // namespace morvo
