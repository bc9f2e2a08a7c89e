// Helpers of emscripten's own JavaScript library that SDL's Web Audio code calls without asking
// for them (its emscripten port would): naming them as dependencies links them into the page.
mergeInto(LibraryManager.library, {
  songquiz_link_audio_helpers__deps: ['$autoResumeAudioContext', '$dynCall'],
  songquiz_link_audio_helpers: function() {},
});
