// Prints the path that besideExecutable() gives for its argument and then the file's content, or
// "missing" with status 1 when there is no such file there.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "platform/data_path.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path path = platform::besideExecutable(argv[1]);
  std::cout << path.string() << '\n';
  std::ifstream file(path);
  if (!file) {
    std::cout << "missing\n";
    return 1;
  }
  std::cout << file.rdbuf();
  return 0;
}
