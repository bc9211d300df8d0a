#pragma once
// Files a helper ships beside its executable (a model, a table) are found from where the running
// executable lies, never from the working directory or the program name it was started under: the
// build places them next to the built program and the install next to the installed one, so the
// same lookup works in both, through symbolic links and after the whole folder has been moved.

#include <filesystem>
#include <system_error>

namespace platform {

// The folder of the running executable, links resolved (/proc/self/exe). Empty when unknown.
inline std::filesystem::path executableDir() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe.parent_path();
}

// `relative` (a path relative to the executable's folder) as a full path; empty when the
// executable's folder is unknown. Whether the file exists is the caller's to find out.
inline std::filesystem::path besideExecutable(const std::filesystem::path& relative) {
  const std::filesystem::path dir = executableDir();
  if (dir.empty()) return {};
  return dir / relative;
}

}  // namespace platform
