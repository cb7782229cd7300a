// A process without a screen application: shows one question box (default
// button 2) and prints the answer word on stdout.
#include "platform/ui/MessageBox.h"

#include <cstdio>

int main() {
    using namespace tmv::ui;
    const Answer answer = showMessage("削除しますか？", Buttons::YesNo, Icon::Question, "確認", 2);
    std::printf("%s\n", answerWord(answer).c_str());
    return 0;
}
