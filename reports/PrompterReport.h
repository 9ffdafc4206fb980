#pragma once
#include <string>
#include <vector>

class QWidget;

namespace vantory {

class TeleprompterController;

// The prompter section of the layout report: PROMPTER_* lines on standard output (also given
// back) and the pictures "<output>.prompter.png" and "<output>.prompter-follow.png". The panel
// must have been shown. Leaves the teleprompter with its script applied, follow mode off (not
// saved) and the speed at 700 words per minute (not saved). Main thread.
std::vector<std::string> writePrompterReport(TeleprompterController& teleprompter, QWidget* hostWindow,
                                             const std::string& outputPath);

// "report.png" with "prompter.png" gives "report.prompter.png"; a path without an extension
// gets ".prompter.png" appended.
std::string reportPicturePath(const std::string& outputPath, const std::string& extension);

namespace PrompterReportTexts {
std::string chinesePaceSample();
std::string englishPaceSample();
std::string chineseFollowScript();
}  // namespace PrompterReportTexts

}  // namespace vantory
