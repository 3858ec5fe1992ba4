#include "platform/credentials/file_credential_vault.hpp"
#include "platform/credentials/memory_credential_vault.hpp"
#include "platform/credentials/open_credential_vault.hpp"

#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
  return entries;
}

std::unique_ptr<FileCredentialVault> open_file_vault(const fs::path& folder) {
  auto vault = FileCredentialVault::open(folder);
  EXPECT_TRUE(vault.has_value()) << (vault ? "" : vault.error().detail);
  return vault ? std::move(*vault) : nullptr;
}

std::optional<std::string> stored(CredentialVault& vault, std::string_view target) {
  auto read = vault.read(target);
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().detail);
  return read ? *read : std::nullopt;
}

// What every store promises, for each store that can run here.
struct VaultMaker {
  const char* name;
  std::function<std::unique_ptr<CredentialVault>(const fs::path&)> make;
};

const std::vector<VaultMaker>& vault_makers() {
  static const std::vector<VaultMaker> makers = {
      {"file", [](const fs::path& folder) -> std::unique_ptr<CredentialVault> { return open_file_vault(folder); }},
      {"memory",
       [](const fs::path&) -> std::unique_ptr<CredentialVault> { return std::make_unique<MemoryCredentialVault>(); }},
  };
  return makers;
}

TEST(CredentialVault, StoresReplacesAndRemovesBytesByTarget) {
  const std::string binary("\0\xff\n secret", 10);
  for (const auto& maker : vault_makers()) {
    SCOPED_TRACE(maker.name);
    TempDir temp;
    const auto vault = maker.make(temp / "vault");
    ASSERT_NE(vault, nullptr);

    EXPECT_EQ(stored(*vault, "Brindlemoor/Missing"), std::optional<std::string>{});
    EXPECT_TRUE(vault->remove("Brindlemoor/Missing").has_value());

    ASSERT_TRUE(vault->write("Brindlemoor/A", "first").has_value());
    ASSERT_TRUE(vault->write("Brindlemoor/A", binary).has_value());
    ASSERT_TRUE(vault->write("Brindlemoor/B", "").has_value());
    EXPECT_EQ(stored(*vault, "Brindlemoor/A"), std::optional<std::string>(binary));
    // Empty bytes are a credential, not a missing one.
    EXPECT_EQ(stored(*vault, "Brindlemoor/B"), std::optional<std::string>(""));

    ASSERT_TRUE(vault->remove("Brindlemoor/A").has_value());
    EXPECT_EQ(stored(*vault, "Brindlemoor/A"), std::optional<std::string>{});
    EXPECT_EQ(stored(*vault, "Brindlemoor/B"), std::optional<std::string>(""));
  }
}

TEST(FileCredentialVault, KeepsAPrivateFolderWithOnePrivateFilePerTargetNamedBySha256) {
  TempDir temp;
  const fs::path folder = temp / "data" / "credentials";
  const auto vault = open_file_vault(folder);
  ASSERT_NE(vault, nullptr);
  EXPECT_EQ(mode_of(folder), 0700U);

  ASSERT_TRUE(vault->write("Brindlemoor/ProductAuth/v1", "token").has_value());
  ASSERT_TRUE(vault->write("Brindlemoor/PluginBearer/v1/6f1c2a4e-8b3d-4c5f-9a7e-0d1b2c3e4f50", "key").has_value());

  const fs::path auth = folder / "f63291a5381b3ae3932aaaa5888dd53063c7d978b186cbe89a977bfb9a1587c5";
  const fs::path plugin = folder / "a00b55ccbf53b69ff539d740585d30a56e4fd5cce114cafa6c356a42bf5376b2";
  auto entries = entries_of(folder);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<fs::path>{plugin, auth}));
  EXPECT_EQ(mode_of(auth), 0600U);
  EXPECT_EQ(mode_of(plugin), 0600U);
}

TEST(FileCredentialVault, NarrowsAnExistingFolderAndRefusesWhatIsNoFolder) {
  TempDir temp;
  const fs::path existing = temp / "existing";
  ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(existing.c_str(), 0755), 0);
  ASSERT_NE(open_file_vault(existing), nullptr);
  EXPECT_EQ(mode_of(existing), 0700U);

  // A link could lead the secrets anywhere; a file cannot hold them.
  const fs::path link = temp / "link";
  fs::create_directory_symlink(existing, link);
  const fs::path file = temp / "file";
  std::ofstream(file) << "x";
  for (const fs::path& refused : {link, file}) {
    const auto opened = FileCredentialVault::open(refused);
    ASSERT_FALSE(opened.has_value()) << refused;
    EXPECT_EQ(opened.error().kind, CredentialVaultErrorKind::Unavailable);
  }
}

TEST(FileCredentialVault, ReplacesAFileWholeSoAReaderNeverSeesAMixture) {
  TempDir temp;
  const auto vault = open_file_vault(temp / "vault");
  ASSERT_NE(vault, nullptr);
  const std::string old_bytes(2048, 'o');
  ASSERT_TRUE(vault->write("Brindlemoor/A", old_bytes).has_value());
  const auto files = entries_of(vault->folder());
  ASSERT_EQ(files.size(), 1U);

  const int reader = ::open(files[0].c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(vault->write("Brindlemoor/A", "new").has_value());

  // The reader that opened the old file still reads all of it: the new bytes
  // went to a new file that took the old one's name.
  std::string seen(4096, '\0');
  const ssize_t count = ::read(reader, seen.data(), seen.size());
  ::close(reader);
  ASSERT_GE(count, 0);
  seen.resize(static_cast<std::size_t>(count));
  EXPECT_EQ(seen, old_bytes);
  EXPECT_EQ(stored(*vault, "Brindlemoor/A"), std::optional<std::string>("new"));
  EXPECT_EQ(entries_of(vault->folder()), files) << "no temporary file is left behind";
  EXPECT_EQ(mode_of(files[0]), 0600U);
}

TEST(FileCredentialVault, AFailedWriteLeavesNoTemporaryFileAndNamesNoSecret) {
  TempDir temp;
  const auto vault = open_file_vault(temp / "vault");
  ASSERT_NE(vault, nullptr);
  ASSERT_TRUE(vault->write("Brindlemoor/A", "old-secret").has_value());
  const auto files = entries_of(vault->folder());
  ASSERT_EQ(files.size(), 1U);

  // A folder in the file's place makes the replacing rename fail, even for root.
  fs::remove(files[0]);
  fs::create_directory(files[0]);
  fs::create_directory(files[0] / "keep");
  const auto written = vault->write("Brindlemoor/A", "new-secret");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, CredentialVaultErrorKind::Failed);
  EXPECT_EQ(written.error().detail.find("secret"), std::string::npos) << written.error().detail;
  EXPECT_EQ(entries_of(vault->folder()), files) << "the temporary file is removed";
}

TEST(OpenCredentialVault, ChoosesTheFileStoreOnlyWhenAskedAndNeverPretends) {
  struct Case {
    const char* name;
    CredentialEnvironment environment;
    bool file_store;  // else: no store at all
  };
  const std::vector<Case> cases = {
      {"nothing set, no bus", {std::nullopt, false}, false},
      {"empty variable, no bus", {"", false}, false},
      {"file, no bus", {"file", false}, true},
      {"file wins over a bus", {"file", true}, true},
      {"a test store is not for users", {"memory", true}, false},
      {"the word is exact", {"FILE", false}, false},
  };
  for (const auto& [name, environment, file_store] : cases) {
    SCOPED_TRACE(name);
    TempDir temp;
    const auto opened = open_credential_vault(temp.path(), environment);
    if (!file_store) {
      ASSERT_FALSE(opened.has_value());
      EXPECT_EQ(opened.error().kind, CredentialVaultErrorKind::Unavailable);
      EXPECT_FALSE(fs::exists(temp / std::string(credential_folder_name)));
      continue;
    }
    ASSERT_TRUE(opened.has_value()) << opened.error().detail;
    const auto* file = dynamic_cast<FileCredentialVault*>(opened->get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->folder(), temp / std::string(credential_folder_name));
    EXPECT_EQ(mode_of(file->folder()), 0700U);
  }
}

// Restores one environment variable when the test ends.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name); old != nullptr) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(OpenCredentialVault, ABusWithoutASecretServiceIsNoStore) {
  TempDir temp;
  const std::string address = "unix:path=" + (temp / "no-bus").string();
  const ScopedVariable store("BRINDLEMOOR_CREDENTIAL_STORE", nullptr);
  const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", address.c_str());

  const CredentialEnvironment environment = credential_environment();
  EXPECT_EQ(environment.store, std::nullopt);
  EXPECT_TRUE(environment.session_bus);
  const auto opened = open_credential_vault(temp.path());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind, CredentialVaultErrorKind::Unavailable);
}

TEST(OpenCredentialVault, ReadsTheStoreChoiceFromTheEnvironment) {
  TempDir temp;
  const ScopedVariable store("BRINDLEMOOR_CREDENTIAL_STORE", "file");
  const auto opened = open_credential_vault(temp.path());
  ASSERT_TRUE(opened.has_value()) << opened.error().detail;
  EXPECT_NE(dynamic_cast<FileCredentialVault*>(opened->get()), nullptr);
}

}  // namespace
}  // namespace brindlemoor::platform
