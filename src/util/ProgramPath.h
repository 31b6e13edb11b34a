// Finding a program to run by its name on a PATH. Any thread.
#pragma once

#include <string>

// Whether `path` is a regular file we may execute.
bool IsExecutableFile(const std::string& path);
// The first executable file named `program` in the folders of `pathVariable` (a PATH
// value); empty when there is none. Only absolute folders are searched.
std::string FindOnPath(const std::string& program, const std::string& pathVariable);
