#lang racket/base
;; Program visualizer recording. Until the recorder lands, annotation hands
;; the expanded form back untouched and the session calls record nothing,
;; so a run in any mode behaves as a plain run.
(require "common.rkt")

(provide set-viz-emitter!
         set-viz-image-encoder!
         set-viz-max-steps!
         set-viz-as-ids!
         viz-annotate
         viz-annotate-top
         viz-start!
         viz-finish!
         viz-note-output!
         viz-note-result!)

(define viz-emitter void)
(define viz-image-encoder (lambda (v) #f))
(define viz-max-steps 1500)
(define viz-as-ids? #f)

(define (set-viz-emitter! proc) (set! viz-emitter proc))
(define (set-viz-image-encoder! proc) (set! viz-image-encoder proc))
(define (set-viz-max-steps! n) (set! viz-max-steps n))
(define (set-viz-as-ids! on?) (set! viz-as-ids? (and on? #t)))

(define (viz-annotate expanded source-name read-form text) expanded)
(define (viz-annotate-top expanded source-name read-form text) expanded)

(define (viz-start!) (void))
(define (viz-finish! failed?) (void))
(define (viz-note-output! text) (void))
(define (viz-note-result! value) (void))
