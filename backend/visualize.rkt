#lang racket/base
;; Program visualizer recording.
(require "common.rkt")
