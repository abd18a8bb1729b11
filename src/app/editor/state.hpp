// The editor's part of the application state: the open editor and the
// scopes window.
#pragma once

#include <memory>

#include "app/editor/editor.hpp"
#include "app/editor/scopes.hpp"

namespace fernquill {

// editorSession is the editor's part of app; its preferences (editorPrefs)
// are a part of their own.
struct editorSession {
  std::shared_ptr<editorState> editor;              // the open editor, or none
  std::unique_ptr<scopesWindow> scopes;       // the scopes window, or none
  bool capsProbing = false;  // the ffmpeg's capabilities are being probed
};

}  // namespace fernquill
