#pragma once
// Starts region-picker as the application does for the bench tools: its standard input a pipe that
// receives the whole manifest and is then closed, its standard output discarded.

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

// The whole manifest file at `path`, as the bench tools hand it to the child.
inline std::string readManifest(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The child's process id once the manifest is written and its end of file given; -1 on failure.
inline pid_t startPicker(const char* picker, const std::string& manifest) {
  int in[2];
  if (pipe(in) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    close(in[0]);
    close(in[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execl(picker, picker, "Drag to select", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  std::size_t written = 0;
  while (pid > 0 && written < manifest.size()) {
    const ssize_t n = write(in[1], manifest.data() + written, manifest.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(in[1]);
  return pid;
}
