#pragma once

namespace vantory {

// The English demo script the aligner self-test reads and the speech benchmark recognises: a
// presenter's ten sentences with a repeated opening. Header only, so a benchmark needs no link.
inline constexpr const char* kEnglishDemoScript =
    "Welcome to Vantory, a recorder built for people who would rather speak than edit. Everything you see in the "
    "preview is exactly what ends up in the file. There is no timeline, no export step, and no second pass. Today I "
    "want to show you how the teleprompter keeps up with your voice.\n\n"
    "Let's take a closer look at how it works. The recognizer runs entirely on your Mac, so your words never leave "
    "the room. Let's take a closer look at what happens when you go off script. When you stop talking, the script "
    "waits for you. If you wander into a story, it simply holds its place until you come back. That is the whole "
    "idea: one take, and you are done.";

}  // namespace vantory
