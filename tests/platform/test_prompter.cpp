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

    // Every prompter shows a bounded beginning of a long text (a service's answer, a list of file
    // names): a box that lays out megabytes holds the program for minutes.
    void textIsBounded_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const qsizetype max = Prompter::kMaxTextChars;
        QTest::newRow("short text unchanged") << "Error [503].\r\nNo se pudo"
                                              << "Error [503].\r\nNo se pudo";
        QTest::newRow("exactly the limit") << QString(max, 'a') << QString(max, 'a');
        QTest::newRow("8 MiB on one line")
            << "ERROR " + QString(8 * 1024 * 1024, 'x') << "ERROR " + QString(max - 6, 'x') + "…";
        QString lines;
        for (int i = 0; i < 100; ++i) lines += QString("linea %1\r\n").arg(i);
        QString forty;
        for (int i = 0; i < Prompter::kMaxTextLines; ++i) forty += QString("linea %1\r\n").arg(i);
        forty.chop(1);  // the cut comes at the line break that would start line 41
        QTest::newRow("a hundred lines") << lines << forty + "…";
        // A character outside the basic plane is never cut in half.
        QTest::newRow("no half character")
            << QString(max - 1, 'a') + QString::fromUtf8("😀") + "b" << QString(max - 1, 'a') + "…";
    }
    void textIsBounded() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        platform::ScriptedPrompter prompter;
        prompter.message(QString(1000, 'C'), text);
        QCOMPARE(prompter.prompts().size(), 1);
        QCOMPARE(prompter.prompts()[0].text, shown);
        QCOMPARE(prompter.prompts()[0].caption, QString(200, 'C') + "…");
    }
};

QTEST_GUILESS_MAIN(TestPrompter)
#include "test_prompter.moc"
