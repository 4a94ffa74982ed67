// A fresh temporary folder for a test, made the current folder while it lives, and
// helpers to run the independent peers (python3 with openpyxl and dbf, soffice).
#pragma once

#include <string>
#include <vector>

namespace rukal::test {

class WorkDir {
 public:
  // Makes a new folder under the system's temporary folder; with `enter`, makes it
  // the current folder until the object goes.
  explicit WorkDir(bool enter = true);
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};

// The folder of the real tables kept in the repository for tests (tests/fixtures; its
// README says what each is). Tests work on copies.
std::string repositoryFixtures();

// The project's source and build folders (the tools are built in the latter).
std::string sourceDir();
std::string binaryDir();

// Copies a file; false on failure.
bool copyFile(const std::string& from, const std::string& to);

// The whole content of a file ("" when missing).
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// Runs a program with arguments, without a shell; answers its exit code and puts its
// standard output in `out` (standard error goes to the test's).
int run(const std::vector<std::string>& argv, std::string* out = nullptr);

// Runs /usr/bin/python3 with a script given as text and its arguments.
int runPython(const std::string& script, const std::vector<std::string>& args = {}, std::string* out = nullptr);

}  // namespace rukal::test
