// What the end of an upload means: every kind of status, service answers and hostile bodies.
#include <QtTest>

#include "trelvan/core/upload_outcome.h"
#include "trelvan/service/worker_result.h"

using trelvan::UploadOutcome;

// Checks how uploadOutcome() turns a worker status, a body and an optional transport cause into a
// kind and a cause to show. Qt Test runs outcome_data() and noAnswer_data() first, and each row
// they add becomes one call of the slot with the same name minus the suffix. outcome() passes only
// status and body, while noAnswer() adds the transport cause, which then replaces whatever the
// body says. The slots share no state, so rows can be added or run singly in any order.
class TestUploadOutcome : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row must stream its values in column order and with the column types, because QFETCH
    // looks them up by name and type. The enum kind travels as an int, so outcome() casts the
    // result before comparing.
    void outcome_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        const QString crlf = "\r\n";
        // The expected cut is 400 characters plus one ellipsis, 401 in all.
        const QString cut = QString(400, 'y') + QString::fromUtf8("…");
        QString manyLines;
        for (int i = 0; i < 30; ++i) manyLines += QString("linea %1\n").arg(i);
        QString twelveLines;
        for (int i = 0; i < 12; ++i) twelveLines += QString("linea %1\n").arg(i);
        // The cut falls before the twelfth line's break, so the ellipsis follows "linea 11"
        // directly.
        twelveLines.chop(1);

        QTest::newRow("accepted") << 200 << "{\"e\":\"0\"}" + crlf << int(UploadOutcome::Success)
                                  << "";
        QTest::newRow("accepted, e as number")
            << 200 << "{\"e\":0,\"id\":\"9\"}" + crlf << int(UploadOutcome::Success) << "";
        // A JSON refusal gives its reason; anything else the body without its first 8 and its
        // last 3 characters.
        QTest::newRow("refused by the service")
            << 200 << "{\"e\":\"1\",\"m\":\"Cuota superada\"}" + crlf << int(UploadOutcome::Refusal)
            << "Cuota superada";
        QTest::newRow("refused, the service's own layout")
            << 200 << "{\"e\":\"4\",\"m\":\"Carpeta desconocida\"}" << int(UploadOutcome::Refusal)
            << "Carpeta desconocida";
        QTest::newRow("refused, reason as a number")
            << 200 << "{\"e\":\"4\",\"m\":17}" << int(UploadOutcome::Refusal) << "17";
        QTest::newRow("refused, huge reason")
            << 200 << "{\"e\":\"4\",\"m\":\"" + QString(60000, 'y') + "\"}"
            << int(UploadOutcome::Refusal) << cut;
        // No reason to take, so the body rule applies: 7 characters plus CR LF make 9, fewer than
        // the 11 dropped, and nothing is left.
        QTest::newRow("refused, e as number")
            << 200 << "{\"e\":3}" + crlf << int(UploadOutcome::Refusal) << "";
        QTest::newRow("e missing")
            << 200 << "{\"m\":\"x\"}" + crlf << int(UploadOutcome::Refusal) << "x";
        // An empty reason counts as none. Dropping the 8 characters {"e":"1" and the last three,
        // :1}, leaves the middle of the raw body.
        QTest::newRow("refused, empty reason")
            << 200 << "{\"e\":\"1\",\"m\":\"\",\"zz\":1}" << int(UploadOutcome::Refusal)
            << ",\"m\":\"\",\"zz\"";
        QTest::newRow("empty body") << 200 << "" << int(UploadOutcome::Refusal) << "";
        // 8 + 3 = 11 uses up the whole body; the next row, one character longer, keeps just the
        // ninth, "i".
        QTest::newRow("11 characters") << 200 << "abcdefghijk" << int(UploadOutcome::Refusal) << "";
        QTest::newRow("12 characters")
            << 200 << "abcdefghijkl" << int(UploadOutcome::Refusal) << "i";
        // Text that does not parse as JSON is never an acceptance, even though it holds "e":"0".
        // The three characters dropped at the end are the open quote, CR and LF.
        QTest::newRow("truncated object")
            << 200 << "{\"e\":\"0\",\"m\":\"" + crlf << int(UploadOutcome::Refusal) << ",\"m\":";
        QTest::newRow("array, not an object")
            << 200 << "[{\"e\":\"0\"}]" + crlf << int(UploadOutcome::Refusal) << "\"}";
        QTest::newRow("HTML page")
            << 200 << "<html><body>Mantenimiento</body></html>" + crlf
            << int(UploadOutcome::Refusal) << "ody>Mantenimiento</body></html";
        QTest::newRow("60 000 characters, cut") << 200 << "12345678" + QString(60000, 'y') + "abc"
                                                << int(UploadOutcome::Refusal) << cut;
        // These 30 lines come to 260 characters, well under 400, so the line limit alone causes
        // this cut.
        QTest::newRow("30 lines, cut at 12")
            << 200 << "12345678" + manyLines + crlf + "x" << int(UploadOutcome::Refusal)
            << twelveLines + QString::fromUtf8("…");
        // Cancellation is the worker's own code, whatever the body says.
        QTest::newRow("cancelled")
            << service::resultCancelled << "" << int(UploadOutcome::Cancellation) << "";
        QTest::newRow("cancelled with an accepting body")
            << service::resultCancelled << "{\"e\":\"0\"}" + crlf
            << int(UploadOutcome::Cancellation) << "";
        // Any other status fails; a service page is cut (a JSON one gives its reason), the
        // worker's own text is not.
        QTest::newRow("500 with a refusal object")
            << 500 << "{\"e\":\"1\",\"m\":\"fault\"}" << int(UploadOutcome::Failure) << "fault";
        // The 8 and 3 characters are dropped only for status 200; here the body stays whole, CR LF
        // included.
        QTest::newRow("503 page") << 503 << "<p>busy</p>" + crlf << int(UploadOutcome::Failure)
                                  << "<p>busy</p>" + crlf;
        QTest::newRow("503 huge page")
            << 503 << QString(60000, 'y') << int(UploadOutcome::Failure) << cut;
        QTest::newRow("404 with an accepting body")
            << 404 << "{\"e\":\"0\"}" + crlf << int(UploadOutcome::Failure)
            << "{\"e\":\"0\"}" + crlf;
        // Only 200 can mean success; other 2xx codes fail even with an accepting body.
        QTest::newRow("201 with an accepting body")
            << 201 << "{\"e\":\"0\"}" << int(UploadOutcome::Failure) << "{\"e\":\"0\"}";
        QTest::newRow("500 without a body")
            << service::resultNoAnswer << "" << int(UploadOutcome::Failure) << "";
        // At 528 characters this is longer than the 400 limit, so a cut would show.
        const QString fileText = "No se puede leer el archivo " + QString(500, 'f');
        QTest::newRow("unreadable file")
            << service::resultFileError << fileText << int(UploadOutcome::Failure) << fileText;
        QTest::newRow("status 0") << 0 << QString(500, 'z') << int(UploadOutcome::Failure)
                                  << QString(500, 'z');
        // The cancel code is matched exactly, not as a range.
        QTest::newRow("cancel code's neighbour")
            << service::resultCancelled + 1 << "x" << int(UploadOutcome::Failure) << "x";
    }
    void outcome() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(int, kind);
        QFETCH(QString, shown);
        const UploadOutcome outcome = trelvan::uploadOutcome(status, body);
        QCOMPARE(int(outcome.kind), kind);
        QCOMPARE(outcome.cause.text, shown);
        using Cause = trelvan::FailureCause;
        // The expected cause follows from the row's own columns. Kind is tested before status, so
        // a cancellation has no cause whatever number its code is.
        const Cause::Kind causeKind =
            kind == UploadOutcome::Success || kind == UploadOutcome::Cancellation ? Cause::None
            : status <= 0                                                         ? Cause::FileError
                          : Cause::ServiceText;
        QCOMPARE(int(outcome.cause.kind), int(causeKind));
    }

    // No answer: the transport's cause, whatever status and body the worker reports.
    void noAnswer_data() {
        QTest::addColumn<int>("transport");
        for (auto cause : {service::NoAnswerCause::Refused, service::NoAnswerCause::TimedOut,
                           service::NoAnswerCause::Cut, service::NoAnswerCause::Tls})
            QTest::addRow("cause %d", int(cause)) << int(cause);
    }
    void noAnswer() {
        QFETCH(int, transport);
        const auto cause = service::NoAnswerCause(transport);
        // The accepting body is there to be ignored: reading it would turn a lost connection into
        // a success.
        const UploadOutcome outcome =
            trelvan::uploadOutcome(service::resultNoAnswer, "{\"e\":\"0\"}", cause);
        QCOMPARE(int(outcome.kind), int(UploadOutcome::Failure));
        // Comparing the whole cause also proves that no body text slips into it. The outer
        // parentheses keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE(outcome.cause,
                 (trelvan::FailureCause{trelvan::FailureCause::NoAnswer, cause, {}}));
        // A cancellation stays one even when the transport broke as it was stopped.
        QCOMPARE(int(trelvan::uploadOutcome(service::resultCancelled, "", cause).kind),
                 int(UploadOutcome::Cancellation));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include has to follow
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestUploadOutcome)
#include "test_upload_outcome.moc"
