#include <gtest/gtest.h>

#include <fstream>

#include "connectors/youtube/youtube_tools.hpp"
#include "connectors/youtube/youtube_upload_file.hpp"
#include "connectors/youtube_test_context.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

json upload(const std::string& path) {
  return {{"name", "youtube_upload_video"}, {"arguments", {{"filePath", path}, {"title", "Clip"}}}};
}

TEST(YoutubeUpload, StreamsTheWorkspaceFileToTheSessionWithItsDefaults) {
  YoutubeTestGoogle fake;
  write_file(fake.root / "clip.MOV", "movie bytes");
  auto context = fake.context("upload");
  ASSERT_TRUE(context);

  auto uploaded = run_youtube_tool(*context, upload("clip.MOV"));
  ASSERT_TRUE(uploaded) << uploaded.error();
  EXPECT_EQ(*uploaded, json({{"id", "newVideo123"}, {"bytes", 11}}));
  const auto session = fake.google.requests_to("/upload/youtube/v3/videos");
  ASSERT_EQ(session.size(), 1U);
  EXPECT_EQ(session[0].params.find("uploadType")->second, "resumable");
  EXPECT_EQ(session[0].headers.find("X-Upload-Content-Type")->second, "video/quicktime");
  EXPECT_EQ(session[0].headers.find("X-Upload-Content-Length")->second, "11");
  EXPECT_EQ(json::parse(session[0].body),
            json({{"snippet", {{"title", "Clip"}, {"description", ""}, {"categoryId", "22"}, {"tags", nullptr}}},
                  {"status", {{"privacyStatus", "private"}}}}));
  const auto sent = fake.google.requests_to("/upload/session/1");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].body, "movie bytes");
  EXPECT_EQ(sent[0].headers.find("Content-Type")->second, "video/quicktime");
  EXPECT_EQ(sent[0].headers.find("Authorization")->second, "Bearer yt-access-1");
}

TEST(YoutubeUpload, SendsNoFileByteToADestinationOutsideGoogle) {
  YoutubeTestGoogle fake;
  write_file(fake.root / "clip.mp4", "movie bytes");
  auto context = fake.context("manage");
  ASSERT_TRUE(context);
  const std::string port = std::to_string(fake.google.port());
  for (const std::string& location : {"https://127.0.0.1:" + port + "/upload/session/1",
                                      "http://localhost:" + port + "/upload/session/1", std::string("not a url")}) {
    testing::FakeYoutubeSwitches switches;
    switches.upload_location = location;
    fake.google.set(switches);
    EXPECT_EQ(error_of(run_youtube_tool(*context, upload("clip.mp4"))),
              "YouTube returned an invalid upload destination.")
        << location;
  }
  EXPECT_TRUE(fake.google.requests_to("/upload/session/1").empty());
}

TEST(YoutubeUpload, RefusesFilesThatAreNotRegularNonEmptyFilesInsideTheWorkspace) {
  YoutubeTestGoogle fake;
  write_file(fake.root / ".." / "x.mp4", "outside");
  fs::create_directories(fake.root / "folder");
  write_file(fake.root / "empty.mp4", "");
  fs::create_symlink(fake.root / ".." / "x.mp4", fake.root / "link.mp4");
  auto context = fake.context("manage");
  ASSERT_TRUE(context);
  for (const std::string& path : {std::string("../x.mp4"), std::string("folder"), std::string("empty.mp4"),
                                  std::string("link.mp4"), (fake.root / ".." / "x.mp4").string()}) {
    EXPECT_EQ(error_of(run_youtube_tool(*context, upload(path))), std::string(youtube_upload_outside_workspace))
        << path;
  }
  EXPECT_EQ(error_of(run_youtube_tool(*context, upload("missing.mp4"))), "The YouTube upload file does not exist.");
  EXPECT_EQ(error_of(run_youtube_tool(*context, upload("a\nb.mp4"))), "The YouTube upload path is invalid.");
  EXPECT_TRUE(fake.google.requests().empty());
}

// The name is looked at once: swapping it for a link afterwards changes
// nothing about what is sent.
TEST(YoutubeUpload, SendsTheFileThatWasCheckedEvenWhenItsNameIsSwappedForALink) {
  const testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path()) / "workspace";
  fs::create_directories(root);
  write_file(root / "clip.mp4", "inside");
  write_file(dir.path() / "secret.txt", "outside");
  auto file = YoutubeUploadFile::open(root, "clip.mp4");
  ASSERT_TRUE(file) << file.error();
  fs::remove(root / "clip.mp4");
  fs::create_symlink(dir.path() / "secret.txt", root / "clip.mp4");
  std::string read(16, '\0');
  read.resize(static_cast<std::size_t>(::read(file->descriptor(), read.data(), read.size())));
  EXPECT_EQ(read, "inside");
  EXPECT_EQ(file->size(), 6U);
}

TEST(YoutubeUpload, NamesTheContentTypeByTheExtension) {
  EXPECT_EQ(youtube_upload_content_type("a/clip.MOV"), "video/quicktime");
  EXPECT_EQ(youtube_upload_content_type("clip.Mpeg"), "video/mpeg");
  EXPECT_EQ(youtube_upload_content_type("clip.webm"), "video/webm");
  EXPECT_EQ(youtube_upload_content_type("clip.mkv"), "video/mp4");
  EXPECT_EQ(youtube_upload_content_type("clip"), "video/mp4");
}

}  // namespace
}  // namespace brindlemoor::connectors
