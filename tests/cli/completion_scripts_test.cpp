// SPDX-License-Identifier: MIT
// The completion scripts as each shell meets them: they load without an error and complete
// an option from its start, a choice after "=", and files after --ad-file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/batch_command.h"
#include "cli/batch_options.h"
#include "tests/support/temp_dir.h"

namespace velmora::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What `command` prints on stdout and stderr, and its exit status.
struct Shell {
  std::string out;
  int status = -1;
};
Shell RunShell(const std::string& command) {
  Shell shell;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return shell;
  char piece[4096];
  for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, pipe)) > 0;) shell.out.append(piece, got);
  shell.status = ::pclose(pipe);
  return shell;
}

class CompletionScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("ads.txt", "广告\n");
    dir_.Write("book/1.txt", "一\n");
    // Names a shell would split or expand: each is offered whole.
    dir_.Write("utf8 novel/1.txt", "一\n");
    dir_.Write("utf8[*]/1.txt", "一\n");
  }
  std::string Script(const std::string& name, const std::string& text) {
    return testing::NativeOfPath(dir_.Write(name, text));
  }
  std::string Dir() const { return dir_.native(); }

  testing::TempDir dir_;
};

TEST_F(CompletionScripts, BashLoadsAndCompletes) {
  const std::string script = Script("velmora-batch.bash", BashCompletion(kProgramName));
  // COMP_WORDS as bash splits a line: "--color=al" is three words.
  const Shell shell =
      RunShell("cd '" + Dir() + "' && bash --norc --noprofile -c '" + "source " + script +
               "; complete -p velmora-batch"
               "; c() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); "
               "_velmora_batch; printf \"%s|\" \"${COMPREPLY[@]}\"; echo; }"
               "; c velmora-batch --ad-f; c velmora-batch --color = al; c velmora-batch -f ad"
               "; c velmora-batch -n bo; c velmora-batch -n \"utf8\\\\ n\"; c velmora-batch \"\\\"utf8[\"'");
  EXPECT_EQ(shell.status, 0) << shell.out;
  // One name a line, each whole: a name with a space or glob characters is not split.
  EXPECT_EQ(shell.out,
            "complete -o default -F _velmora_batch velmora-batch\n"
            "--ad-file|\n"
            "always|\n"
            "ads.txt|\n"
            "book|\n"
            "utf8 novel|\n"
            "utf8[*]|\n");
}

TEST_F(CompletionScripts, ZshLoadsTheFunctionForTheCommand) {
  Script("zsh/_velmora-batch", ZshCompletion(kProgramName));
  const Shell shell = RunShell("zsh -f -c 'fpath=(\"" + Dir() +
                               "/zsh\" $fpath); autoload -Uz compinit; compinit -u -D; "
                               "print -r -- $_comps[velmora-batch]; autoload -Uz +X _velmora-batch && "
                               "print -r -- ${functions[_velmora-batch]}' </dev/null");
  EXPECT_EQ(shell.status, 0) << shell.out;
  EXPECT_THAT(shell.out, ::testing::StartsWith("_velmora-batch\n")) << shell.out;
  EXPECT_THAT(shell.out, HasSubstr("_arguments")) << shell.out;
  EXPECT_THAT(shell.out, Not(HasSubstr("error"))) << shell.out;
  EXPECT_EQ(RunShell("zsh -n '" + Dir() + "/zsh/_velmora-batch'").status, 0);
}

TEST_F(CompletionScripts, FishLoadsAndCompletes) {
  const std::string script = Script("velmora-batch.fish", FishCompletion(kProgramName));
  const Shell shell = RunShell("cd '" + Dir() + "' && fish --no-config -c 'source " + script +
                               "; complete -C\"velmora-batch --ad-f\"; complete -C\"velmora-batch --color=n\"; "
                               "complete -C\"velmora-batch -f ad\"' </dev/null");
  EXPECT_EQ(shell.status, 0) << shell.out;
  EXPECT_EQ(shell.out,
            "--ad-file\tthe ads of a file, one a line\n"
            "--color=never\tcolour the preview: auto, always or never\n"
            "ads.txt\n");
}

}  // namespace
}  // namespace velmora::cli
