#lang racket/base
;; Algebraic stepper.
(require "common.rkt" "teaching.rkt")
