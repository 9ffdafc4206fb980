/*
 * Holds the Chinese and English material for the aligner self-test, along with the printed names
 * of its scenarios. A fixture joins a script to off-script remarks, a table of plausible
 * mishearings and the limits for its language. The remarks are split into characters for Chinese
 * and into words for English, and the mishearing table is keyed in the same units.
 */
#include "diagnostics/DemoScripts.h"
#include "diagnostics/ScriptAlignerSelfTest.h"
#include "platform/text/UnicodeText.h"

#include <sstream>

namespace vantory::ScriptAlignerSelfTest {

namespace {

// Splits by Unicode scalar, not by byte: "大家" gives two strings of three bytes each, where a byte
// split would cut the characters apart.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    for (char32_t c : UnicodeText::toScalars(text)) out.push_back(UnicodeText::toUtf8(std::u32string(1, c)));
    return out;
}

// Any run of blanks or line breaks separates words, and empty text gives an empty list.
// Punctuation stays on its word: "go, on" gives "go," and "on".
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference. Initialization of a local static is thread-safe.
const Fixture& Fixture::chinese() {
    static const Fixture f = [] {
        Fixture x;
        x.name = "zh";
        x.script =
            "大家好，欢迎来到这一期的节目。今天我们来聊一聊一气呵成的录制方式。\n"
            "所见即所得，预览里看到的就是最终保存的画面。没有时间线，也没有导出和二次剪辑。\n"
            "接下来我们一起来看看提词器是怎么跟上你的声音的。语音识别完全在你的电脑上运行，声音不会离开这台设备。\n"
            "接下来我们一起来看看你临场发挥的时候会发生什么。你停下来的时候，稿子也会停下来等你。\n"
            "即使你讲了一段稿子以外的故事，它也会停在原处，等你回来。这就是全部的想法：一次录完，就此收工。";
        x.language = ScriptLanguage::chinese;
        x.adLib = characters("嗯我跟大家说一下上周我试的时候家里的猫一直在键盘上走来走去特别好笑");
        x.shortAdLib = characters("这一点其实很重要啊");
        // Each pair: a script character and the homophone heard instead.
        const auto pairs = characters(
            "的得在再是事期其节结目木今金天添们门聊辽镜境录路制至方芳式试见建即及预遇览懒里理看砍到道就旧最罪终中保宝存村画话"
            "面免有友时实间见线现也野导岛出初和河二而次刺剪简辑集接街下夏提题词辞器气跟根上尚声生音因语雨识实完玩全权电店脑恼"
            "运云会汇台抬设社备被停亭稿搞子字等邓临林场厂发法挥辉使始讲奖段断故顾事是它他原元部步想响法发收手工公");
        // Reads the list two at a time: "的得在再" makes 的 heard as 得 and 在 heard as 再. One character
        // dropped from the text would shift the pairs after it. The bound ignores a single
        // character left at the end, and a character listed twice keeps its last partner.
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) x.confusions[pairs[i]] = {pairs[i + 1]};
        x.substitutionEvery = 2;
        x.backTolerance = 3;
        x.lagTolerance = 4;
        x.endTolerance = 3;
        // Counted from zero, sentence 4 is the first of the two that open with "接下来我们一起来看看"; the
        // other is 6. Adding or removing a sentence before it changes this number.
        x.repeatedSentence = 4;
        return x;
    }();
    return f;
}

const Fixture& Fixture::english() {
    static const Fixture f = [] {
        Fixture x;
        x.name = "en";
        x.script = kEnglishDemoScript;
        x.language = ScriptLanguage::english;
        x.adLib = words(
            "so yeah you know I actually tried this last week with my cat walking across the keyboard and it was honestly "
            "pretty funny");
        x.shortAdLib = words("and by the way this part really matters");
        // The values are lists because one word may be heard as two: "vantory" comes back as "van"
        // and "tory". The keys are lower case without punctuation, although the script itself has
        // "Vantory,", so a script word has to be brought to that form to be found.
        x.confusions = {
            {"vantory", {"van", "tory"}},     {"mac", {"mack"}},
            {"to", {"two"}},                  {"words", {"word"}},
            {"for", {"four"}},                {"room", {"rum"}},
            {"would", {"wood"}},              {"talking", {"taking"}},
            {"see", {"sea"}},                 {"script", {"scripts"}},
            {"preview", {"pre", "view"}},     {"waits", {"weights"}},
            {"exactly", {"exact"}},           {"wander", {"wonder"}},
            {"timeline", {"time", "line"}},   {"story", {"storey"}},
            {"export", {"expert"}},           {"simply", {"simple"}},
            {"teleprompter", {"teleprompters"}}, {"holds", {"hold"}},
            {"voice", {"voices"}},            {"place", {"plays"}},
            {"closer", {"close"}},            {"whole", {"hole"}},
            {"recognizer", {"recognize", "her"}}, {"idea", {"i", "dear"}},
            {"entirely", {"entire"}},         {"done", {"dawn"}},
            {"their", {"there"}},             {"your", {"you're"}},
            {"rather", {"rather"}},           {"edit", {"edited"}},
            {"people", {"peoples"}},          {"file", {"fall"}},
            {"second", {"seconds"}},          {"pass", {"past"}},
            {"works", {"work"}},              {"leave", {"live"}},
            {"happens", {"happen"}},          {"until", {"till"}},
        };
        x.substitutionEvery = 3;
        x.backTolerance = 2;
        x.lagTolerance = 3;
        x.endTolerance = 2;
        // The English script is built in parallel: counted from zero, sentences 4 and 6 both open
        // with "Let's take a closer look at".
        x.repeatedSentence = 4;
        return x;
    }();
    return f;
}

const char* description(Scenario s) {
    // Without a default label a compiler can warn when a new scenario has no case here. The return
    // after the switch serves values outside the listed ones.
    switch (s) {
        case Scenario::exact: return "exact";
        case Scenario::adLibs: return "ad_libs";
        case Scenario::skippedSentence: return "skipped_sentence";
        case Scenario::repeatedPhrase: return "repeated_phrase";
        case Scenario::recognizerErrors: return "recognizer_errors";
        case Scenario::partialRevisions: return "partial_revisions";
        case Scenario::outOfWindow: return "out_of_window";
        case Scenario::rereadSentence: return "reread_sentence";
    }
    return "exact";
}

}  // namespace vantory::ScriptAlignerSelfTest
