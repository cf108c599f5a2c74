// The names that ReplacementFile gives files beside its target, "TARGET.new-XXXXXXXX", for the
// sources of the system layer.
#pragma once

#include <string>

namespace orvane::platform {

// A name beside `target` that differs on each call: "TARGET.new-" and eight of 0-9 and a-z.
std::string SiblingName(const std::string& target);

// A name beside `target` for its old file while a new one takes its place, where the system
// cannot replace a file that others hold open: "TARGET.old-" and eight of 0-9 and a-z. Never a
// name that IsSiblingName takes for a leftover, so a crash between the two renames cannot lose it.
std::string AsideName(const std::string& target);

// Whether `name` (in the target's folder) is one that SiblingName gives for the target named
// `base` there.
bool IsSiblingName(const std::string& name, const std::string& base);

}  // namespace orvane::platform
