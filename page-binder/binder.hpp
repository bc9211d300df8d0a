#pragma once
// page-binder's run: the arguments in, one page per image written, the outcome out.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/image.hpp"

namespace pagebinder {

enum class Outcome { Written, Usage, CannotCreate, BadImage };

using ImageOpener =
    std::function<std::unique_ptr<platform::image::Image>(const std::filesystem::path&)>;

// `args` are the arguments after the program name: the output path, then the image paths.
// The document is created before any image is opened; images are opened one at a time, in
// order, and the first one that cannot be used ends the run with nothing at the output path
// changed.
Outcome makeDocument(const std::vector<std::string>& args, const ImageOpener& open);

// The line written to standard error for an outcome (empty for Written) and the exit status.
std::string_view message(Outcome outcome);
int exitStatus(Outcome outcome);

}  // namespace pagebinder
