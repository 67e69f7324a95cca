#lang racket/base
;; Program runner.
(require "common.rkt" "teaching.rkt" "visualize.rkt")
