#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "face-finder/background_detector.hpp"
#include "face-finder/detector_module.hpp"

namespace facefinder {

namespace {

// Whether `path` is a 64-bit ELF file whose loadable segments all lie within it. The dynamic loader
// maps a file cut short without a word, and the process dies of a bus error at the first touch of
// the missing part.
bool wholeElf(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return false;
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phoff > size)
    return false;
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  const auto bytes = static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr));
  if (!in.seekg(static_cast<std::streamoff>(header.e_phoff)) ||
      !in.read(reinterpret_cast<char*>(segments.data()), bytes))
    return false;
  for (const Elf64_Phdr& segment : segments)
    if (segment.p_type == PT_LOAD &&
        (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
      return false;
  return true;
}

}  // namespace

BackgroundDetector::BackgroundDetector(std::filesystem::path module, std::filesystem::path model,
                                       int threads) {
  try {
    loading_ = std::async(std::launch::async, &BackgroundDetector::load, module, model, threads);
  } catch (const std::system_error&) {
    // No thread to be had: load it when it is wanted.
    loading_ = std::async(std::launch::deferred, &BackgroundDetector::load, std::move(module),
                          std::move(model), threads);
  }
}

BackgroundDetector::~BackgroundDetector() {
  if (loading_.valid()) loading_.wait();
}

std::unique_ptr<FaceDetector> BackgroundDetector::load(const std::filesystem::path& module,
                                                       const std::filesystem::path& model,
                                                       int threads) {
  // The module stays loaded for the rest of the process: the detector's code lives in it.
  void* handle = wholeElf(module) ? dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!handle) return nullptr;
  const auto create = reinterpret_cast<NewDetector>(dlsym(handle, kDetectorEntryName));
  if (!create) return nullptr;
  return std::unique_ptr<FaceDetector>(create(model.c_str(), threads));
}

std::vector<DetectorBox> BackgroundDetector::detect(const platform::image::Bitmap& shown) {
  if (loading_.valid()) detector_ = loading_.get();
  if (!detector_) return {};
  return detector_->detect(shown);
}

}  // namespace facefinder
