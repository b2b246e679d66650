// Stands in for a downloaded executable in the update tests. It writes its
// process id, its arguments (each in brackets, one a line) and the value of
// ORVANTA_DEV into the directory named by RECORD_DIR, answers one line of
// standard input, writes a line to standard error and exits with status 7.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* directory = std::getenv("RECORD_DIR");
  if (directory == nullptr)
    return 2;
  const std::string record = directory;
  std::ofstream(record + "/pid") << ::getpid() << '\n';
  std::ofstream arguments(record + "/args");
  for (int i = 1; i < argc; ++i)
    arguments << '[' << argv[i] << "]\n";
  const char* dev = std::getenv("ORVANTA_DEV");
  std::ofstream(record + "/dev") << (dev != nullptr ? dev : "");

  std::string line;
  std::getline(std::cin, line);
  std::cout << "new executable read: " << line << '\n';
  std::cerr << "new executable error line\n";
  return 7;
}
