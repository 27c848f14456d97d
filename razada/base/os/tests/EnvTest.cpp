#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "os/Env.h"

namespace {

TEST(Env, SetReplacesAndUnsetRemoves) {
  os::setEnv("QTM_ENV_TEST", "one");
  EXPECT_STREQ(std::getenv("QTM_ENV_TEST"), "one");
  os::setEnv("QTM_ENV_TEST", "two");
  EXPECT_STREQ(std::getenv("QTM_ENV_TEST"), "two");
  os::unsetEnv("QTM_ENV_TEST");
  EXPECT_EQ(std::getenv("QTM_ENV_TEST"), nullptr);
}

TEST(Env, HiderBlanksForItsLifeAndRestores) {
  os::setEnv("QTM_HIDDEN", "secret");
  {
    os::EnvVarHider hide("QTM_HIDDEN");
    ASSERT_NE(std::getenv("QTM_HIDDEN"), nullptr);
    EXPECT_STREQ(std::getenv("QTM_HIDDEN"), "");
  }
  EXPECT_STREQ(std::getenv("QTM_HIDDEN"), "secret");
  os::unsetEnv("QTM_HIDDEN");
}

TEST(Env, HiderLeavesAValueSetMeanwhileAlone) {
  os::setEnv("QTM_HIDDEN2", "old");
  {
    os::EnvVarHider hide("QTM_HIDDEN2");
    os::setEnv("QTM_HIDDEN2", "new");
  }
  EXPECT_STREQ(std::getenv("QTM_HIDDEN2"), "new");
  os::unsetEnv("QTM_HIDDEN2");
}

TEST(Env, HiderOfAnUnsetVariableDoesNothing) {
  os::unsetEnv("QTM_NEVER_SET");
  { os::EnvVarHider hide("QTM_NEVER_SET"); }
  EXPECT_EQ(std::getenv("QTM_NEVER_SET"), nullptr);
}

TEST(Env, ClearEmptiesTheEnvironment) {
  // In a child, so the test program keeps its own environment.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    os::clearEnv();
    _exit(environ == nullptr || environ[0] == nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
