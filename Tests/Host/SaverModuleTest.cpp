// The saver module loaded in this process as the host loads it: through the descriptor it
// checked. The module still finds its own bundle by its address, also once the file on disk
// was replaced by another.
#include "SaverBundle.h"
#include "SaverPlugin.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(SaverModule, FindsItsBundleThroughTheDescriptorItWasLoadedBy) {
    const testsupport::TempDir scratch;
    const fs::path             folder = scratch.path() / "Copy.saver";
    testsupport::writeFile(folder / "Info.conf", "CFBundleIdentifier = org.rzsaver.test.Copy\n");
    fs::copy_file(fs::path(SAVER_BUNDLE) / "RzSaver.so", folder / "RzSaver.so");

    std::string                        error;
    const std::unique_ptr<SaverModule> module = SaverModule::load(folder, &error);
    ASSERT_TRUE(module) << error;
    const void* const inModule = &module->plugin();
    EXPECT_EQ(Bundle::containing(inModule).bundlePath(), folder);
    EXPECT_EQ(Bundle::containing(inModule).bundleIdentifier(), "org.rzsaver.test.Copy");

    testsupport::writeFile(scratch.path() / "new.so", "a newer module");
    fs::rename(scratch.path() / "new.so", folder / "RzSaver.so");
    EXPECT_EQ(Bundle::containing(inModule).bundlePath(), folder) << "after a replacement";
}

} // namespace
