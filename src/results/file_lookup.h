// Finds a file on this case-sensitive system the way DOS would: names copied from DOS disks are
// often in upper case (CELLS.VTS) while the program asks for them in lower case.
#pragma once

#include <optional>
#include <string>

// The path of the existing file or directory named `path`: `path` itself when it exists as
// written; otherwise each component is looked up in its directory without regard to ASCII case,
// an exact match preferred and, among several others, the first in byte order. Nothing when no
// such file exists.
std::optional<std::string> find_ignoring_case(const std::string& path);
