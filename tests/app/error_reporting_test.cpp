/*
 * Checks how show_error splits its text. The box gets the message plus a fixed note, parented to
 * the root window. The clipboard gets the message and the detail joined by a blank line. Further
 * cases cover a failing clipboard and the real Qt clipboard.
 */
#include "app_fixture.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace veilcast::test {
namespace {

using ErrorReportingTest = AppTest;

// Appended to every error box's text but never to the clipboard.
const QString note = "\n\n※エラー内容をクリップボードにコピーしました。";

TEST_F(ErrorReportingTest, ClipboardGetsTheFullTextAndTheBoxOnlyTheMessage) {
    struct Case {
        QString message;
        QString detail;
        QString clipboard;
    };
    // With an empty detail, the message is copied untouched, padding and all. With a detail, the
    // joined text is trimmed at both outer ends. The ideographic space counts as whitespace, so a
    // detail made only of whitespace leaves just "message".
    const Case cases[] = {
        {"保存先フォルダを指定してください。", "", "保存先フォルダを指定してください。"},
        {"  padded message \n", "", "  padded message \n"},
        {"処理中に予期せぬエラーが発生しました。", "line 1\nline 2\n\n\n",
         "処理中に予期せぬエラーが発生しました。\n\nline 1\nline 2"},
        {"\u3000message ", " \t\n\u3000", "message"},
    };
    for (const Case& c : cases) {
        services.boxes.clear();
        app->show_error("エラー", c.message, c.detail);
        EXPECT_EQ(services.clipboard, c.clipboard) << c.message.toStdString();
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0].kind, "error");
        EXPECT_EQ(services.boxes[0].title, "エラー");
        EXPECT_EQ(services.boxes[0].text, c.message + note);
        EXPECT_EQ(services.boxes[0].parent, root.get());
    }
}

TEST_F(ErrorReportingTest, LongReportsAreCopiedWhole) {
    QString report;
    // 500 indented lines make a report far longer than a box would show. Only its final newline is
    // trimmed away.
    for (int i = 0; i < 500; ++i) {
        report += QString("  at frame %1\n").arg(i);
    }
    app->show_error("一括処理エラー", "処理中に予期せぬエラーが発生しました。", report);
    // Only the ends of the whole text are trimmed: the report keeps its indent.
    EXPECT_EQ(services.clipboard, "処理中に予期せぬエラーが発生しました。\n\n" + report.chopped(1));
    EXPECT_EQ(services.boxes.back().text, "処理中に予期せぬエラーが発生しました。" + note);
}

TEST_F(ErrorReportingTest, AFailedCopyStillShowsTheBoxAndPrintsTheCause) {
    services.clipboard_fails = true;
    // The exception's what() is printed to standard output after a fixed prefix, and the box still
    // appears.
    StdoutCapture out;
    app->show_error("エラー", "保存先フォルダを指定してください。");
    EXPECT_EQ(out.text(), "クリップボードのコピーに失敗しました: clipboard is locked by another program\n");
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "保存先フォルダを指定してください。" + note);
}

// Two copies in a row check that the second replaces the first entirely.
TEST(RealClipboard, HoldsExactlyTheCopiedText) {
    QtDesktopServices real;
    real.set_clipboard_text("一行目\n二行目");
    real.set_clipboard_text("最後のテキスト");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "最後のテキスト");
}

} // namespace
} // namespace veilcast::test
