// The durability tests run with syscall_faults preloaded, as do the
// programs they start: a run without it starts itself again with it.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>


int main(int argc, char** argv) {
  if (!::dlsym(RTLD_DEFAULT, "tarvo_syscall_faults_loaded")) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string library = (self.parent_path() / "libtarvo_syscall_faults.so").string();
    const char* preload = ::getenv("LD_PRELOAD");
    ::setenv("LD_PRELOAD", (library + (preload && *preload ? ":" + std::string(preload) : "")).c_str(), 1);
    // The sanitizers' runtime would otherwise insist on coming first.
    const char* asan = ::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS",
             ((asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0").c_str(), 1);
    ::execv(self.c_str(), argv);
    return 127;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
