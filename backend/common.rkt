#lang racket/base
;; Shared layer of every backend process.
(provide)
