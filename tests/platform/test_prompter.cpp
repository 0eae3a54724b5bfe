// The Prompter shortcuts build the prompt they name: caption, text, icon, buttons and the
// default button reach the prompter unchanged, and the answer comes back.
#include <QTest>
#include <functional>

#include "platform/prompter.h"

using platform::Answer;
using platform::Icon;
using platform::Prompter;
using Ask = std::function<Answer(Prompter&)>;

Q_DECLARE_METATYPE(Ask)
Q_DECLARE_METATYPE(platform::Icon)
Q_DECLARE_METATYPE(platform::Answer)
Q_DECLARE_METATYPE(QList<platform::Answer>)

class TestPrompter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shortcuts_data() {
        QTest::addColumn<Ask>("ask");
        QTest::addColumn<Icon>("icon");
        QTest::addColumn<QList<Answer>>("buttons");
        QTest::addColumn<Answer>("defaultButton");
        QTest::newRow("plain message") << Ask([](Prompter& p) {
            p.message("Cap", "Text");
            return Answer::Ok;
        }) << Icon::None << QList<Answer>{Answer::Ok}
                                       << Answer::None;
        QTest::newRow("message with an icon") << Ask([](Prompter& p) {
            p.message("Cap", "Text", Icon::Error);
            return Answer::Ok;
        }) << Icon::Error << QList<Answer>{Answer::Ok}
                                              << Answer::None;
        QTest::newRow("question") << Ask([](Prompter& p) {
            return p.question("Cap", "Text", Answer::Yes);
        }) << Icon::Question << QList<Answer>{Answer::Yes, Answer::No}
                                  << Answer::Yes;
        QTest::newRow("warning question") << Ask([](Prompter& p) {
            return p.question("Cap", "Text", Answer::None, Icon::Warning);
        }) << Icon::Warning << QList<Answer>{Answer::Yes, Answer::No}
                                          << Answer::None;
        QTest::newRow("question with cancel")
            << Ask([](Prompter& p) { return p.questionWithCancel("Cap", "Text", Answer::Cancel); })
            << Icon::Question << QList<Answer>{Answer::Yes, Answer::No, Answer::Cancel}
            << Answer::Cancel;
    }
    void shortcuts() {
        QFETCH(Ask, ask);
        QFETCH(Icon, icon);
        QFETCH(QList<Answer>, buttons);
        QFETCH(Answer, defaultButton);
        platform::ScriptedPrompter prompter;
        // With no scripted answer the prompter presses the default button (or the first).
        const Answer pressed = ask(prompter);
        QCOMPARE(prompter.prompts().size(), 1);
        const platform::Prompt& p = prompter.prompts().first();
        QCOMPARE(p.caption, QString("Cap"));
        QCOMPARE(p.text, QString("Text"));
        QCOMPARE(p.icon, icon);
        QCOMPARE(p.buttons, buttons);
        QCOMPARE(p.defaultButton, defaultButton);
        if (buttons.size() > 1)
            QCOMPARE(pressed, defaultButton == Answer::None ? buttons.first() : defaultButton);
        // A scripted answer comes back as it is.
        if (buttons.size() > 1) {
            prompter.setNextAnswer(Answer::No);
            QCOMPARE(ask(prompter), Answer::No);
        }
    }
};

QTEST_GUILESS_MAIN(TestPrompter)
#include "test_prompter.moc"
