// The dialog's close on a full disk, in-process: every save is tried, a save that fails
// is one line on standard error, and no file is left cut.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/DialogFixture.h"
#include "config/GradientButton.h"
#include "support/FileAccess.h"
#include "support/TestSupport.h"

namespace dialogtest {
namespace {

std::vector<uint8_t> Bytes(const std::function<void(TStream&)>& Write)
{
    TMemoryStream s;
    Write(s);
    return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

using testsupport::LinesNaming;

// The data folder may not take new files but "models.dat" and "blocks.dat" are writable,
// so they are written in place; the disk holds no more than the old "models.dat". A side
// added to the model makes the new models too long: "models.dat" keeps its old bytes (not
// the new ones' start), "ss.dat" and "bgs.dat" cannot be made, and "blocks.dat", saved
// after all of them, is still written.
TEST_F(DialogFixture, CloseOnAFullDiskKeepsEveryFileWholeAndTriesEverySave)
{
    const fs::path data = GetDataDir();
    TKVS_Model* model = Models->GetModel(0);
    for (int i = 0; i < 9; ++i)
        model->AddSide();
    const std::vector<uint8_t> oldModels = Bytes([](TStream& s) { Models->SaveToStream(s); });
    TKVS_Blocks oldList;
    oldList.AddBlock("Old", 5, 1);
    const std::vector<uint8_t> oldBlocks = Bytes([&oldList](TStream& s) { oldList.SaveToStream(s); });
    testsupport::WriteBytes(data / "models.dat", oldModels);
    testsupport::WriteBytes(data / "blocks.dat", oldBlocks);
    model->AddSide();  // the user's change
    const std::vector<uint8_t> newBlocks = Bytes([](TStream& s) { Blocks->SaveToStream(s); });
    ASSERT_LT(newBlocks.size(), oldModels.size());

    ::chmod(data.c_str(), 0555);
    std::string err;
    {
        testsupport::PermissionBitsBind bound;
        if (!bound.Ok()) {
            ::chmod(data.c_str(), 0755);
            GTEST_SKIP() << "permission bits cannot be made to bind";
        }
        testsupport::DiskFullAfter full(oldModels.size());
        ::testing::internal::CaptureStderr();
        QTest::mouseClick(FrmConfig->CloseButton, Qt::LeftButton);
        err = ::testing::internal::GetCapturedStderr();
    }
    ::chmod(data.c_str(), 0755);
    EXPECT_FALSE(FrmConfig->isVisible());
    EXPECT_EQ(testsupport::ReadBytes(data / "models.dat"), oldModels);
    EXPECT_EQ(testsupport::ReadBytes(data / "blocks.dat"), newBlocks);
    for (const char* name : {"ss.dat", "bgs.dat", "models.dat"})
        EXPECT_EQ(LinesNaming(err, (data / name).string()), 1) << name << "\n" << err;
    EXPECT_EQ(LinesNaming(err, "blocks.dat"), 0) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
    EXPECT_FALSE(fs::exists(data / "ss.dat"));
}

}  // namespace
}  // namespace dialogtest
