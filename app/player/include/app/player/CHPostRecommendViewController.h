#pragma once

#include "app/core/CHVideo.h"
#include "host/ui/CollectionView.h"
#include "host/ui/Label.h"
#include "host/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Where the recommendations for a video come from. Answers arrive on the main thread; each fetch
// gets exactly one of them; the failure argument is not used.
class CHRecommendedVideosSource {
public:
    virtual ~CHRecommendedVideosSource() = default;
    virtual void fetchRecommendedVideosForVideoWithId(const std::string& identifier,
                                                      std::function<void(const CHVideoList& videos)> onSuccess,
                                                      std::function<void(const std::string& error)> onFailure) = 0;
};

// Up to four recommended videos in a two-by-two grid of 16:9 title cards under a heading, shown
// after a video ends without autoplay. Main thread only.
class CHPostRecommendViewController : public host::ui::ViewController,
                                      public host::ui::CollectionViewDataSource,
                                      public host::ui::CollectionViewDelegateFlowLayout {
public:
    // Tiles shown at most.
    static constexpr size_t MAXIMUM_TILES = 4;
    static constexpr const char* CELL_IDENTIFIER = "titleCardCell";

    static std::shared_ptr<CHPostRecommendViewController> create();
    std::string className() const override { return "CHPostRecommendViewController"; }

    static float postRecommendationViewCellSpacing();
    static float postRecommendationPromptLabelHeight();

    // Loads the list for `video`; a failure shows the featured channel's videos without `video`.
    // An answer to a fetch that a later fetch replaced is dropped.
    void fetchRecommendedVideosForCurrentVideo(const std::shared_ptr<CHVideo>& video);
    void setRecommendedVideos(CHVideoList videos, std::shared_ptr<CHVideo> currentVideo);
    // Called with the tapped video and its index; may be null.
    std::function<void(const std::shared_ptr<CHVideo>& video, int index)> selectedBlock;
    // The recommendations call: the app model's content manager unless replaced.
    std::shared_ptr<CHRecommendedVideosSource> recommendedVideosSource;

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    int64_t numberOfItemsInSection(host::ui::CollectionView& view, int64_t section) override;
    std::shared_ptr<host::ui::CollectionViewCell> cellForItemAtIndexPath(host::ui::CollectionView& view,
                                                                         const host::ui::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(host::ui::CollectionView& view, const host::ui::IndexPath& indexPath) override;
    std::optional<host::ui::Size> sizeForItemAtIndexPath(host::ui::CollectionView& view, host::ui::CollectionViewLayout& layout,
                                                         const host::ui::IndexPath& indexPath) override;
    std::optional<host::ui::EdgeInsets> insetForSectionAtIndex(host::ui::CollectionView& view,
                                                               host::ui::CollectionViewLayout& layout, int64_t section) override;
    std::optional<double> minimumLineSpacingForSectionAtIndex(host::ui::CollectionView& view,
                                                              host::ui::CollectionViewLayout& layout, int64_t section) override;
    std::optional<double> minimumInteritemSpacingForSectionAtIndex(host::ui::CollectionView& view,
                                                                   host::ui::CollectionViewLayout& layout,
                                                                   int64_t section) override;

    CHVideoList recommendedVideos;
    std::shared_ptr<CHVideo> currentVideo;
    std::shared_ptr<host::ui::CollectionView> postRecCollectionView;
    std::shared_ptr<host::ui::Label> postRecommendationPromptLabel;

private:
    void showList(CHVideoList videos);
    uint64_t m_fetchGeneration = 0;
};
