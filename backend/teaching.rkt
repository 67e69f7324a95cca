#lang racket/base
;; Runtime set-up of the teaching languages.
(require "common.rkt")
(provide)
