// .velpak archives through the installer: whatever the bytes, nothing is
// written outside the mods folder, no link is made, no staging folder or
// incoming file is left, and an installed package is a folder with its
// manifest under packages/<id>/<version>.
#include "fuzz_util.h"
#include "mods/mod_runtime.h"

using namespace Velmora;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const fs::path root = fuzz::scratch() / "root";
  const fs::path mods = root / "mods";
  fuzz::clear_folder(root);
  fs::create_directories(mods);
  const fs::path archive = root / "package.velpak";
  fuzz::write_file(archive, data, size);
  Runtime& rt = state();
  rt = Runtime{};
  rt.mods_dir = mods;
  std::string id, version, error;
  bool installed = install_archive(archive, id, version, error, true);
  FUZZ_CHECK(installed || !error.empty());

  // Everything there is under root: the archive, the mods folder and, once
  // installed, one package version.
  size_t files = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    FUZZ_CHECK(!ec);
    FUZZ_CHECK(!it->is_symlink());
    fs::path rel = it->path().lexically_relative(root);
    std::string first = rel.begin()->string();
    FUZZ_CHECK(first == "package.velpak" || first == "mods");
    if (it->path().parent_path() == mods) FUZZ_CHECK(it->path().filename() == "packages");
    if (it->is_regular_file() && first == "mods") files++;
  }
  if (installed) {
    fs::path version_dir = mods / "packages" / id / version;
    FUZZ_CHECK(fs::is_directory(fs::symlink_status(version_dir)));
    FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(version_dir / "manifest.toml")));
    FUZZ_CHECK(version_dir.lexically_normal().parent_path().parent_path() == (mods / "packages").lexically_normal());
  } else {
    FUZZ_CHECK(files == 0);
  }
  rt = Runtime{};
  return 0;
}
