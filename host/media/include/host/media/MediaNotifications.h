#pragma once

// Notification names and user-info keys of the media stand-in, as the platform names them.
namespace host::media {

// Object: the player item. Posted on the main thread after the player's rate went to 0.
inline constexpr const char* PLAYER_ITEM_DID_PLAY_TO_END_TIME_NOTIFICATION =
    "AVPlayerItemDidPlayToEndTimeNotification";
// Object: the player item; user info: the MediaError under the key below.
inline constexpr const char* PLAYER_ITEM_FAILED_TO_PLAY_TO_END_TIME_NOTIFICATION =
    "AVPlayerItemFailedToPlayToEndTimeNotification";
inline constexpr const char* PLAYER_ITEM_FAILED_TO_PLAY_TO_END_TIME_ERROR_KEY =
    "AVPlayerItemFailedToPlayToEndTimeErrorKey";

// Object: the shared audio session; user info: the interruption type (a uint64_t) under the key:
// 1 began, 0 ended.
inline constexpr const char* AUDIO_SESSION_INTERRUPTION_NOTIFICATION =
    "AVAudioSessionInterruptionNotification";
inline constexpr const char* AUDIO_SESSION_INTERRUPTION_TYPE_KEY = "AVAudioSessionInterruptionTypeKey";

// Movie player notifications; object: the movie player controller.
inline constexpr const char* MOVIE_PLAYER_LOAD_STATE_DID_CHANGE_NOTIFICATION =
    "MPMoviePlayerLoadStateDidChangeNotification";
inline constexpr const char* MOVIE_PLAYER_PLAYBACK_STATE_DID_CHANGE_NOTIFICATION =
    "MPMoviePlayerPlaybackStateDidChangeNotification";
// User info: the finish reason (an int64_t) under the reason key, and for a playback error the
// MediaError under "error".
inline constexpr const char* MOVIE_PLAYER_PLAYBACK_DID_FINISH_NOTIFICATION =
    "MPMoviePlayerPlaybackDidFinishNotification";
inline constexpr const char* MOVIE_PLAYER_PLAYBACK_DID_FINISH_REASON_KEY =
    "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";
// User info: "error" with the MediaError when preparing failed; none when it is ready.
inline constexpr const char* MEDIA_PLAYBACK_IS_PREPARED_TO_PLAY_DID_CHANGE_NOTIFICATION =
    "MPMediaPlaybackIsPreparedToPlayDidChangeNotification";
inline constexpr const char* MOVIE_PLAYER_ERROR_KEY = "error";

} // namespace host::media
