/*
 * Drives whole batch runs through the window with the real detector model. The cases cover a
 * nested tree mirrored under MosaicFolder, stops confirmed mid-run, closing the progress window, a
 * final message held back behind an open question, a missing input or output, a missing model, and
 * ending the program mid-run. Each test scripts the fake services' answers, starts the run and
 * processes events until batch_running() turns false. It then checks the boxes recorded, the
 * progress shown and the files left behind.
 */
#include "app/window_text.hpp"
#include "app_fixture.hpp"
#include "imageio/atomic_file.hpp"
#include "support/image_fixtures.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "imageio/image_io.hpp"

#include <thread>

namespace veilcast::test {
namespace {

namespace fs = std::filesystem;

class BatchTest : public AppTest {
protected:
    // Every test here needs the detector model present in the working directory.
    void SetUp() override {
        AppTest::SetUp();
        VEILCAST_REQUIRE_MODEL_IN(dir.path());
    }
    // Always answers the chooser with dir/in and then clears the boxes, so each test's box checks
    // cover only the run. The subfolder box is only ever ticked here, never cleared.
    void choose_input(bool subfolders) {
        if (subfolders) {
            app->subfolders_check->setChecked(true);
        }
        services.chooser_answers = {to_qstring(dir / "in")};
        app->select_input_dir();
        services.boxes.clear();
    }
    // True only when the run ends within wait_for's time limit.
    bool run_to_end() {
        app->start_batch_process();
        return wait_for([&] { return !app->batch_running(); });
    }
    // Returns paths relative to root_dir with forward slashes, sorted, so comparisons do not
    // depend on iteration order or on the platform's separator.
    std::vector<std::string> files_under(const fs::path& root_dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root_dir)) {
            if (entry.is_regular_file()) {
                names.push_back(entry.path().lexically_relative(root_dir).generic_string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Five inputs, two of them unreadable (a text file and a zero-byte file), produce three outputs
// but still count as 5 on both the bar and the final message.
TEST_F(BatchTest, ANestedTreeIsMirroredAndUnreadableFilesStillCount) {
    write_image(dir / "in" / "a.png");
    write_image(dir / "in" / "trip" / "b.JPG");
    write_image(dir / "in" / "trip" / "day 2" / "c.webp");
    write_bytes(dir / "in" / "trip" / "broken.jpg", "not an image");
    write_bytes(dir / "in" / "empty.png", "");
    choose_input(true);
    ASSERT_EQ(app->image_paths.size(), 5u);
    const std::string source_before = read_bytes(dir / "in" / "trip" / "b.JPG");

    app->start_batch_process();
    ASSERT_TRUE(app->popup);
    EXPECT_EQ(app->popup->windowTitle(), "一括処理中");
    EXPECT_EQ(app->popup->size(), QSize(380, 180));
    EXPECT_EQ(app->popup->windowModality(), Qt::WindowModal);
    EXPECT_EQ(app->progress_label->text(), "0 / 0 枚完了");
    EXPECT_EQ(app->progress_bar->maximum(), 5);
    int last_value = 0;
    // Connected after the run has started, this keeps the last value the bar takes.
    QObject::connect(app->progress_bar, &QProgressBar::valueChanged, [&](int value) { last_value = value; });
    ASSERT_TRUE(wait_for([&] { return !app->batch_running(); }));
    EXPECT_EQ(last_value, 5);
    EXPECT_FALSE(app->popup) << "closed by the final message";

    EXPECT_EQ(files_under(dir / "in" / "MosaicFolder"),
              (std::vector<std::string>{"a.png", "trip/b.JPG", "trip/day 2/c.webp"}));
    EXPECT_EQ(read_bytes(dir / "in" / "trip" / "b.JPG"), source_before);
    EXPECT_EQ(read_bytes(dir / "in" / "MosaicFolder" / "trip" / "b.JPG").substr(0, 3), "\xFF\xD8\xFF");
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].kind, "information");
    EXPECT_EQ(services.boxes[0].title, "完了");
    EXPECT_EQ(services.boxes[0].text, "すべての画像（5枚）の処理が完了しました！\n\n保存先:\n" +
                                          to_qstring(dir / "in" / "MosaicFolder"));
    // A successful run leaves the clipboard untouched; only errors copy text to it.
    EXPECT_EQ(services.clipboard, "");

    // A second run straight after processes the same list; with subfolders on
    // and the folder listed again, the first results become inputs too.
    services.boxes.clear();
    // Two clicks leave the box ticked but list the folder again. That gives 5 originals plus the 3
    // results now under dir/in/MosaicFolder, 8 in all.
    app->subfolders_check->click();
    app->subfolders_check->click();
    ASSERT_EQ(app->image_paths.size(), 8u);
    ASSERT_TRUE(run_to_end());
    // The second run's outputs sit one MosaicFolder deeper, because its inputs include the first
    // run's results.
    EXPECT_TRUE(fs::exists(dir / "in" / "MosaicFolder" / "MosaicFolder" / "trip" / "b.JPG"));
}

TEST_F(BatchTest, AStopConfirmedDuringImageFourEndsTheRunAfterIt) {
    for (int i = 1; i <= 10; ++i) {
        // Names are zero-padded by hand, so img10 sorts after img09.
        write_image(dir / "in" / ("img" + std::to_string(i / 10) + std::to_string(i % 10) + ".png"));
    }
    choose_input(false);
    // BlockingQueuedConnection makes the hook wait until request_stop has run on the app object's
    // thread, so the stop is in place before image 4's report completes.
    app->batch_image_hook = [&](std::size_t current) {
        if (current == 4) {
            // The user answers yes while image 4 is finishing.
            QMetaObject::invokeMethod(app.get(), [&] { app->request_stop(); }, Qt::BlockingQueuedConnection);
        }
    };
    // Answers yes to the single stop question.
    services.question_answers = {true};
    QString last_label;
    app->start_batch_process();
    // Records the label each time the bar moves. Ending on 4 / 10 shows that nothing was counted
    // after the fourth image.
    QObject::connect(app->progress_bar, &QProgressBar::valueChanged,
                     [&] { last_label = app->progress_label->text(); });
    ASSERT_TRUE(wait_for([&] { return !app->batch_running(); }));
    EXPECT_EQ(last_label, "4 / 10 枚完了");
    EXPECT_EQ(files_under(dir / "in" / "MosaicFolder"),
              (std::vector<std::string>{"img01.png", "img02.png", "img03.png", "img04.png"}));
    ASSERT_EQ(services.boxes.size(), 2u);
    EXPECT_EQ(services.boxes[0].kind, "question");
    EXPECT_EQ(services.boxes[0].title, "確認");
    EXPECT_EQ(services.boxes[0].text, "処理を中断しますか？");
    EXPECT_EQ(services.boxes[1].title, "中断");
    EXPECT_EQ(services.boxes[1].text, "処理を途中で中断しました。");
}

TEST_F(BatchTest, ClosingTheProgressWindowAsksAndAnEarlierYesStands) {
    for (int i = 0; i < 3; ++i) {
        write_image(dir / "in" / ("img" + std::to_string(i) + ".png"));
    }
    choose_input(false);
    std::atomic<bool> release{false};
    std::atomic<bool> first_written{false};
    // The hook holds the run at its first reported image until release is set, so both the close
    // and the button click happen mid-run.
    app->batch_image_hook = [&](std::size_t) {
        first_written = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    // The first question, from the close, is answered yes; the second, from the button, is
    // answered no.
    services.question_answers = {true, false};
    app->start_batch_process();
    ASSERT_TRUE(wait_for([&] { return first_written.load(); }));
    QCloseEvent close;
    QCoreApplication::sendEvent(app->popup.data(), &close);
    // The close event is refused: the window stays, and the yes turns into a stop request.
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(app->popup->isVisible());
    EXPECT_TRUE(app->stop_requested);
    app->popup->findChild<QPushButton*>()->click(); // "処理を中断", answered no
    EXPECT_TRUE(app->stop_requested) << "a later no does not take back the yes";
    // The question is shown over the progress window, not the main window.
    EXPECT_EQ(services.boxes[0].parent, app->popup.data());
    release = true;
    ASSERT_TRUE(wait_for([&] { return !app->batch_running(); }));
    EXPECT_EQ(services.boxes.back().title, "中断");
    // Only the image held by the hook is written before the stop takes effect.
    EXPECT_EQ(files_under(dir / "in" / "MosaicFolder"), std::vector<std::string>{"img0.png"});
}

TEST_F(BatchTest, TheRunsFinalMessageWaitsForAnOpenQuestion) {
    write_image(dir / "in" / "a.png");
    choose_input(false);
    app->start_batch_process();
    // The worker finishes while the user is still looking at the question.
    services.while_asking = [&] {
        wait_for([] { return false; }, 1500); // events, the run's final message among them
        EXPECT_TRUE(app->popup) << "the window under the question stays";
    };
    services.question_answers = {true};
    app->request_stop();
    ASSERT_TRUE(wait_for([&] { return !app->batch_running(); }));
    EXPECT_FALSE(app->popup);
    EXPECT_TRUE(fs::exists(dir / "in" / "MosaicFolder" / "a.png"));
    EXPECT_EQ(services.boxes.back().title, "中断") << "a stop confirmed after the last image still reads as a stop";
}

// With no folder chosen there is nothing to process. With an image but an empty output folder, the
// error text is copied without the note, and no progress window opens.
TEST_F(BatchTest, NothingToDoOrNowhereToWriteIsAnError) {
    app->start_batch_process();
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text,
              "処理対象の画像がありません。フォルダを選択してください。\n\n※エラー内容をクリップボードにコピーしました。");
    write_image(dir / "in" / "a.png");
    choose_input(false);
    app->set_output_dir("");
    app->start_batch_process();
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].title, "エラー");
    EXPECT_EQ(services.clipboard, "保存先フォルダを指定してください。");
    EXPECT_FALSE(app->popup);
}

// With the model file removed, the detector has to fetch it from the fixture's source, which
// always fails. The run ends during setup and writes no output.
TEST_F(BatchTest, AMissingModelEndsTheRunWithTheErrorBox) {
    write_image(dir / "in" / "a.png");
    choose_input(false);
    fs::remove(dir / "face_detection_yunet_2023mar.onnx");
    ASSERT_TRUE(run_to_end());
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].kind, "error");
    EXPECT_EQ(services.boxes[0].title, "一括処理エラー");
    EXPECT_EQ(services.boxes[0].text,
              "処理中に予期せぬエラーが発生しました。\n\n※エラー内容をクリップボードにコピーしました。");
    EXPECT_TRUE(services.clipboard.startsWith("処理中に予期せぬエラーが発生しました。\n\n"));
    // The clipboard holds the message, a blank line and then the download failure's detail.
    EXPECT_TRUE(services.clipboard.contains("YuNetモデルのダウンロードに失敗しました: "));
    EXPECT_FALSE(fs::exists(dir / "in" / "MosaicFolder" / "a.png"));
}

TEST_F(BatchTest, EndingTheProgramMidRunStopsPromptlyWithoutHalfFiles) {
    for (int i = 0; i < 6; ++i) {
        // Six 640x480 noise images keep the run busy long enough for the app to be destroyed after
        // two images are reported.
        write_image(dir / "in" / ("img" + std::to_string(i) + ".png"), noise_image(640, 480, static_cast<unsigned>(i)));
    }
    choose_input(false);
    std::atomic<std::size_t> done{0};
    app->batch_image_hook = [&](std::size_t current) { done = current; };
    app->start_batch_process();
    ASSERT_TRUE(wait_for([&] { return done >= 2; }));
    app.reset(); // what ending the event loop does
    // Every file left behind must be complete and decodable, with no atomic-write leftover. Fewer
    // than six files shows the run was cut short.
    for (const auto& entry : fs::directory_iterator(dir / "in" / "MosaicFolder")) {
        EXPECT_FALSE(is_atomic_write_leftover(entry.path())) << entry.path();
        EXPECT_FALSE(imread_unicode(entry.path()).empty()) << entry.path();
    }
    EXPECT_LT(files_under(dir / "in" / "MosaicFolder").size(), 6u);
}

} // namespace
} // namespace veilcast::test
